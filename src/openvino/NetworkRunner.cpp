#include "openvino/NetworkRunner.h"

#include <cassert>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "ModelFileReader.h"
#include "openvino/DetectedObject.h"

namespace ORVEX2 {

template <typename Result>
NetworkRunner<Result>::NetworkRunner(size_t maxBatch, size_t slots, int channels, int inputWidth,
                                     int inputHeight)
    : maxBatch(maxBatch),
      channels(channels),
      inputWidth(inputWidth),
      inputHeight(inputHeight),
      origRows(slots, 0),
      origCols(slots, 0),
      results(slots) {}

template <typename Result>
void NetworkRunner<Result>::load(const std::string& path, const std::string& modelKey, int accuracyMode,
                                 InputKind kind) {
    inputKind = kind;
    if (maxBatch > results.size()) {
        status = 1;
        return;
    }
    try {
        compile(path, modelKey, accuracyMode);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        status = 2;
    }
}

template <typename Result>
void NetworkRunner<Result>::compile(const std::string& path, const std::string& modelKey, int accuracyMode) {
    ov::Core core("");
    if (accuracyMode != 0) {
        core.set_property("CPU", ov::hint::execution_mode(ov::hint::ExecutionMode::ACCURACY));
    }
    auto [modelText, weightBytes] = readModelFile(path, modelKey);
    ov::Tensor weights(ov::element::u8, ov::Shape{weightBytes.size()}, weightBytes.data());
    std::shared_ptr<ov::Model> model = core.read_model(modelText, weights);

    ov::preprocess::PrePostProcessor ppp(model);
    if (inputKind == InputKind::colourImage) {
        ppp.input().tensor().set_element_type(ov::element::u8).set_layout("NHWC").set_color_format(
            ov::preprocess::ColorFormat::BGR);
        ppp.input().preprocess().convert_element_type(ov::element::f32).convert_color(
            ov::preprocess::ColorFormat::RGB);
        ppp.input().model().set_layout("NCHW");
    } else {
        ppp.input().tensor().set_element_type(ov::element::u8).set_layout("NHWC");
    }
    ppp.output().tensor().set_element_type(ov::element::f32);
    model = ppp.build();

    compiledModel = core.compile_model(model, "CPU");
    request = compiledModel.create_infer_request();
    if (inputKind == InputKind::colourImage) {
        const ov::Shape shape = compiledModel.input().get_shape();
        // Each inference wraps one resized image: the input must take exactly that.
        if (shape.size() != 4 || shape[0] != 1 || shape[3] != static_cast<size_t>(channels)) {
            throw std::runtime_error("the network input does not take one image of " + std::to_string(channels) +
                                     " channels");
        }
        inputHeight = static_cast<int>(shape[1]);
        inputWidth = static_cast<int>(shape[2]);
    }
}

template <typename Result>
bool NetworkRunner<Result>::preprocess(std::vector<cv::Mat> batch) {
    if (batch.empty() || batch.size() != maxBatch || batch.size() > origRows.size()) {
        return false;
    }
    // Only images of the network's pixel type can be wrapped by the input tensor.
    for (const cv::Mat& image : batch) {
        if (image.empty() || image.type() != CV_8UC(channels)) {
            return false;
        }
    }
    images.clear();
    for (size_t i = 0; i < batch.size(); ++i) {
        origRows[i] = batch[i].rows;
        origCols[i] = batch[i].cols;
        cv::resize(batch[i], batch[i], cv::Size(inputWidth, inputHeight), 0, 0, cv::INTER_LINEAR);
        images.push_back(batch[i]);
    }
    return true;
}

template <typename Result>
ov::Shape NetworkRunner<Result>::tensorShape() const {
    if (inputKind == InputKind::colourImage) {
        return compiledModel.input().get_shape();
    }
    return ov::Shape{1, static_cast<size_t>(inputHeight), static_cast<size_t>(inputWidth), 1};
}

template <typename Result>
bool NetworkRunner<Result>::infer() {
    for (size_t i = 0; i < maxBatch; ++i) {
        results[i].clear();
    }
    try {
        slotOutputs.clear();
        for (const cv::Mat& image : images) {
            inputTensor = ov::Tensor(compiledModel.input().get_element_type(), tensorShape(), image.data);
            request.set_input_tensor(inputTensor);
            request.infer();
            if (maxBatch > 1) {
                const ov::Tensor output = request.get_output_tensor();
                const float* data = output.data<float>();
                slotOutputs.emplace_back(data, data + output.get_size());
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
    return true;
}

template <typename Result>
typename NetworkRunner<Result>::SlotOutput NetworkRunner<Result>::slotOutput(size_t slot) const {
    if (maxBatch > 1) {
        if (slot >= slotOutputs.size()) {
            throw std::runtime_error("no network output for batch slot " + std::to_string(slot));
        }
        return {slotOutputs[slot].data(), slotOutputs[slot].size()};
    }
    const ov::Tensor output = request.get_output_tensor();
    return {output.data<float>(), output.get_size()};
}

template <typename Result>
std::vector<Result> NetworkRunner<Result>::getResult(size_t index) const {
    assert(index < maxBatch);
    return index < maxBatch ? results[index] : std::vector<Result>();
}

template class NetworkRunner<DetectedObject>;
template class NetworkRunner<float>;

}  // namespace ORVEX2
