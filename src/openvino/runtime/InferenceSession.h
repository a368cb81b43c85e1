#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "imageprocess/PlaneStripes.h"

namespace ORVEX2 {

// How a runner hands its images to a network. Pixel values keep their range: no
// scaling, no mean.
enum class NetworkInput {
    // 8-bit BGR images into a network input of 32-bit float RGB planes (NCHW, one image).
    colourImage,
    // 8-bit one-channel images into a 32-bit float input of shape {1, height, width, 1}.
    greyImage
};

// The network floats of the last run; valid until the next run of the session.
struct SessionOutput {
    const float* data = nullptr;
    size_t count = 0;
};

// One network loaded into the runtime that this build runs networks on (ONNX Runtime
// or OpenCV's dnn module), for one image per run at the network's fixed input size.
// Every failure is reported with an exception derived from std::exception.
class InferenceSession {
public:
    // The planes of a colour input.
    static constexpr int colourChannels = 3;

    // Loads the ONNX network held in model. threads: how many threads run it, the
    // calling one included (where the runtime takes a thread count).
    static std::unique_ptr<InferenceSession> create(const std::string& model, NetworkInput input, int threads);

    // The image size of a static input dims that takes one image of the input's
    // kind: {1, 3, H, W} for colour planes, {1, H, W, 1} for grey values, at most
    // 8192 pixels a side. Throws std::runtime_error for any other input.
    static cv::Size imageSizeOf(NetworkInput input, const std::vector<int64_t>& dims);

    virtual ~InferenceSession() = default;
    InferenceSession(const InferenceSession&) = delete;
    InferenceSession& operator=(const InferenceSession&) = delete;

    // Width and height of the images that run takes.
    cv::Size imageSize() const { return size; }
    // Runs the network on one image of the input's pixel type: a colour image of
    // any size, resized to imageSize() by OpenCV's bilinear resize (INTER_LINEAR)
    // where it differs; a continuous grey image of imageSize().
    SessionOutput run(const cv::Mat& image);

protected:
    // dims: the network's declared input dimensions (-1 for an open one); they must
    // be static and take one image of the input's kind.
    InferenceSession(NetworkInput input, const std::vector<int64_t>& dims);

    // The network's input as 32-bit floats, in the layout of its declared dimensions.
    float* inputValues() { return values.data(); }
    // The input shape the network declares.
    const std::vector<int64_t>& inputDims() const { return dims; }
    // Writes an 8-bit BGR image into inputValues() as R, G and B planes of
    // imageSize() (see PlaneStripes); a backend may spread the work over the threads
    // that run its networks, with the same values.
    virtual void writeColourInput(const cv::Mat& image);

private:
    // Runs the network over inputValues().
    virtual SessionOutput forward() = 0;

    NetworkInput input;
    std::vector<int64_t> dims;
    cv::Size size;
    std::vector<float> values;
    // The stripe of the last colour image's size, with its buffer.
    std::unique_ptr<PlaneStripes> planeStripes;
};

}  // namespace ORVEX2
