/*
 * Does the work of a session that is the same for each backend: it validates the declared input
 * shape, owns a float buffer of that shape and fills it from an image. Construction fixes the
 * image size; run then checks the image, writes the buffer and calls the backend's forward. All
 * runs share the one buffer, so they must not overlap.
 */
#include "openvino/runtime/InferenceSession.h"

#include <stdexcept>

namespace ORVEX2 {
namespace {

// The longest side of a network input the layer takes; larger declared inputs are
// refused before any buffer is made for them.
constexpr int64_t maxInputSide = 8192;

bool isStatic(const std::vector<int64_t>& dims) {
    for (int64_t d : dims) {
        // Zero is refused along with open dimensions, since it would leave an input without
        // values.
        if (d <= 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

cv::Size InferenceSession::imageSizeOf(NetworkInput input, const std::vector<int64_t>& dims) {
    if (!isStatic(dims)) {
        throw std::runtime_error("the network input has a dynamic shape; a static shape is required");
    }
    const bool colour = input == NetworkInput::colourImage;
    const int64_t channels = colour ? colourChannels : 1;
    // The channel count comes second in a colour input and last in a grey one: {1, 3, 640, 640}
    // fits colour, {1, 28, 28, 1} fits grey.
    if (dims.size() != 4 || dims[0] != 1 || (colour ? dims[1] : dims[3]) != channels) {
        throw std::runtime_error("the network input does not take one image of " + std::to_string(channels) +
                                 " channel" + (channels == 1 ? "" : "s"));
    }
    const int64_t height = colour ? dims[2] : dims[1];
    const int64_t width = colour ? dims[3] : dims[2];
    // The sides are compared while still 64-bit, so the casts to int below cannot overflow.
    if (height > maxInputSide || width > maxInputSide) {
        throw std::runtime_error("the network input is larger than " + std::to_string(maxInputSide) + " pixels a side");
    }
    return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

// An unfit shape makes imageSizeOf throw in the initializer list, before the buffer is allocated.
InferenceSession::InferenceSession(NetworkInput input, const std::vector<int64_t>& dims)
    : input(input), dims(dims), size(imageSizeOf(input, dims)) {
    const int channels = input == NetworkInput::colourImage ? colourChannels : 1;
    values.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * static_cast<size_t>(channels));
}

SessionOutput InferenceSession::run(const cv::Mat& image) {
    if (input == NetworkInput::colourImage) {
        if (image.type() != CV_8UC3 || image.empty()) {
            throw std::runtime_error("the image is not a colour image of 8-bit pixels");
        }
        writeColourInput(image);
    } else {
        if (image.type() != CV_8UC1 || image.size() != size || !image.isContinuous()) {
            throw std::runtime_error("the image does not have the network input's size and pixel type");
        }
        // This matrix wraps the input buffer. Its size and type already match the result, so
        // convertTo writes in place; otherwise OpenCV would allocate new memory and the buffer
        // would stay unchanged.
        cv::Mat grey(size, CV_32F, values.data());
        image.convertTo(grey, CV_32F);
    }
    return forward();
}

void InferenceSession::writeColourInput(const cv::Mat& image) {
    PlaneStripes::forSource(planeStripes, image.size(), size, 1).write(image, values.data(), 0);
}

}  // namespace ORVEX2
