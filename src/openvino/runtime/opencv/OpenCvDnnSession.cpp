/*
 * Runs an ONNX network through OpenCV's dnn module behind the InferenceSession interface.
 * Construction parses the model bytes twice, once into the net and once for the input shape, and
 * then lays a blob over the base class's input values. Each forward pass reads those values and
 * hands back a pointer into the kept output blob.
 */
#include "openvino/runtime/opencv/OpenCvDnnSession.h"

#include <stdexcept>

#include "openvino/runtime/OnnxGraphInput.h"

namespace ORVEX2 {
namespace {

cv::dnn::Net readNetwork(const std::string& model) {
    if (model.empty()) {
        throw std::runtime_error("the model data is empty, not an ONNX network");
    }
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(model.data(), model.size());
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return net;
    } catch (const cv::Exception& e) {
        throw std::runtime_error("the model data is not an ONNX network (" + e.err + ")");
    }
}

}  // namespace

std::unique_ptr<InferenceSession> InferenceSession::create(const std::string& model, NetworkInput input, int) {
    return std::make_unique<OpenCvDnnSession>(model, input);
}

OpenCvDnnSession::OpenCvDnnSession(const std::string& model, NetworkInput input)
    : OpenCvDnnSession(readNetwork(model), model, input) {}

// The network is read before its input dimensions, so that data which is no ONNX
// network is refused as such.
OpenCvDnnSession::OpenCvDnnSession(cv::dnn::Net loaded, const std::string& model, NetworkInput input)
    : InferenceSession(input, onnxInputDims(model)), net(std::move(loaded)) {
    const std::vector<int64_t>& dims = inputDims();
    // A Mat built on existing memory copies nothing, so values written to inputValues() later are
    // seen by forward() without rebuilding the blob.
    inputBlob = cv::Mat(std::vector<int>(dims.begin(), dims.end()), CV_32F, inputValues());
}

SessionOutput OpenCvDnnSession::forward() {
    net.setInput(inputBlob);
    outputBlob = net.forward();
    // The result is handed out as one plain run of floats, so other depths or blobs with gaps are
    // first converted into a fresh, continuous Mat.
    if (outputBlob.depth() != CV_32F || !outputBlob.isContinuous()) {
        cv::Mat converted;
        outputBlob.convertTo(converted, CV_32F);
        outputBlob = converted;
    }
    return {outputBlob.ptr<float>(), outputBlob.total()};
}

}  // namespace ORVEX2
