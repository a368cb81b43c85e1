#include "openvino/runtime/InferenceSession.h"

#include <stdexcept>

namespace ORVEX2 {
namespace {

constexpr int colourChannels = 3;
// The longest side of a network input the layer takes; larger declared inputs are
// refused before any buffer is made for them.
constexpr int64_t maxInputSide = 8192;

bool isStatic(const std::vector<int64_t>& dims) {
    for (int64_t d : dims) {
        if (d <= 0) {
            return false;
        }
    }
    return true;
}

// Writes interleaved 8-bit BGR pixels as float R, G and B planes, one after the
// other. The split channels go to channels, whose buffers are reused.
void writeRgbPlanes(const cv::Mat& bgr, std::vector<cv::Mat>& channels, float* planes) {
    cv::split(bgr, channels);
    const size_t area = bgr.total();
    for (int c = 0; c < colourChannels; ++c) {
        cv::Mat plane(bgr.size(), CV_32F, planes + static_cast<size_t>(c) * area);
        channels[colourChannels - 1 - c].convertTo(plane, CV_32F);
    }
}

}  // namespace

cv::Size InferenceSession::imageSizeOf(NetworkInput input, const std::vector<int64_t>& dims) {
    if (!isStatic(dims)) {
        throw std::runtime_error("the network input has a dynamic shape; a static shape is required");
    }
    const bool colour = input == NetworkInput::colourImage;
    const int64_t channels = colour ? colourChannels : 1;
    if (dims.size() != 4 || dims[0] != 1 || (colour ? dims[1] : dims[3]) != channels) {
        throw std::runtime_error("the network input does not take one image of " + std::to_string(channels) +
                                 " channel" + (channels == 1 ? "" : "s"));
    }
    const int64_t height = colour ? dims[2] : dims[1];
    const int64_t width = colour ? dims[3] : dims[2];
    if (height > maxInputSide || width > maxInputSide) {
        throw std::runtime_error("the network input is larger than " + std::to_string(maxInputSide) + " pixels a side");
    }
    return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

InferenceSession::InferenceSession(NetworkInput input, const std::vector<int64_t>& dims)
    : input(input), dims(dims), size(imageSizeOf(input, dims)) {
    const int channels = input == NetworkInput::colourImage ? colourChannels : 1;
    values.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * static_cast<size_t>(channels));
}

SessionOutput InferenceSession::run(const cv::Mat& image) {
    const int type = input == NetworkInput::colourImage ? CV_8UC3 : CV_8UC1;
    if (image.type() != type || image.size() != size || !image.isContinuous()) {
        throw std::runtime_error("the image does not have the network input's size and pixel type");
    }
    if (input == NetworkInput::colourImage) {
        writeRgbPlanes(image, channelBuffers, values.data());
    } else {
        cv::Mat grey(size, CV_32F, values.data());
        image.convertTo(grey, CV_32F);
    }
    return forward();
}

}  // namespace ORVEX2
