#include "openvino/Core.hpp"

#include "OnnxGraphInput.h"

namespace ov {

// The layer has no plugins to configure; the configuration path is not read.
Core::Core(const std::string&) {}

// OpenCV dnn's CPU backend always computes in 32-bit float, so the execution-mode
// hint (ACCURACY or PERFORMANCE) changes nothing here; it is accepted for the
// runtime's calling form.
void Core::set_property(const std::string&, const std::pair<std::string, hint::ExecutionMode>&) {}

// An ONNX network carries its weights inside the model bytes; the weight tensor is
// accepted for the runtime's calling form and not read.
std::shared_ptr<Model> Core::read_model(const std::string& model, const Tensor&) const {
    if (model.empty()) {
        throw Exception("read_model: the model data is empty, not an ONNX network");
    }
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(model.data(), model.size());
    } catch (const cv::Exception& e) {
        throw Exception("read_model: the model data is not an ONNX network (" + e.err + ")");
    }
    return std::make_shared<Model>(net, onnxInputDims(model));
}

CompiledModel Core::compile_model(const std::shared_ptr<Model>& model, const std::string& deviceName) const {
    if (!model) {
        throw Exception("compile_model: no model");
    }
    if (deviceName != "CPU") {
        throw Exception("compile_model: device " + deviceName + " is not available; only CPU is");
    }
    cv::dnn::Net net = model->net();
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return CompiledModel(model);
}

}  // namespace ov
