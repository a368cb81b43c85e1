#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <openvino/openvino.hpp>

namespace ORVEX2 {

// What the three network runners share: loading a model file into a network
// compiled for the CPU, resizing the images of a batch to the network input, one
// synchronous inference per image, and the result lists per batch slot. Result is
// the element of a slot's result list.
template <typename Result>
class NetworkRunner {
public:
    bool preprocess(std::vector<cv::Mat> images);
    bool infer();
    std::vector<Result> getResult(size_t index) const;
    int getError() const { return status; }
    int getInputHeight() const { return inputHeight; }
    int getInputWidth() const { return inputWidth; }

protected:
    // How the network input is handed over: colour images are u8 NHWC BGR tensors that
    // the compiled model turns into float RGB NCHW planes, with the input size read
    // from the network; grey images are u8 NHWC tensors of the fixed constructor size.
    enum class InputKind { colourImage, greyImage };

    // The output floats of one slot's last inference.
    struct SlotOutput {
        const float* data;
        size_t count;
    };

    NetworkRunner(size_t maxBatch, size_t slots, int channels, int inputWidth, int inputHeight);
    ~NetworkRunner() = default;

    // Loads the network unless maxBatch exceeds the slots; records the load status.
    void load(const std::string& path, const std::string& modelKey, int accuracyMode, InputKind kind);
    SlotOutput slotOutput(size_t slot) const;

    size_t maxBatch;
    int status = 0;
    int channels;
    int inputWidth;
    int inputHeight;
    std::vector<int> origRows;
    std::vector<int> origCols;
    std::vector<std::vector<Result>> results;
    ov::Tensor inputTensor;
    ov::InferRequest request;
    ov::CompiledModel compiledModel;
    std::vector<cv::Mat> images;

private:
    void compile(const std::string& path, const std::string& modelKey, int accuracyMode);
    ov::Shape tensorShape() const;

    InputKind inputKind = InputKind::colourImage;
    // With more than one slot in use, each inference's output is copied here, as the
    // request's output tensor holds only the last one.
    std::vector<std::vector<float>> slotOutputs;
};

}  // namespace ORVEX2
