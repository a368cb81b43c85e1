#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/dnn.hpp>

#include "Types.hpp"

namespace ov {
namespace preprocess {

enum class ColorFormat { UNDEFINED, RGB, BGR };

// The pixel conversions a PrePostProcessor records for the network input and
// output; the compiled model applies them on every inference.
struct Conversion {
    element::Type tensorType;
    Layout tensorLayout;
    ColorFormat tensorColor = ColorFormat::UNDEFINED;
    element::Type convertType;
    ColorFormat convertColor = ColorFormat::UNDEFINED;
    Layout modelLayout;
    element::Type outputType;
};

}  // namespace preprocess

// A network read from ONNX: the OpenCV net, the conversions recorded for its input
// and the dimensions of the tensor a caller hands to that input (the network's own
// input dimensions until conversions change the layout; -1 for an open dimension).
class Model {
public:
    Model(cv::dnn::Net net, std::vector<int64_t> inputDims, preprocess::Conversion conversion = {});

    const cv::dnn::Net& net() const { return network; }
    const std::vector<int64_t>& inputDims() const { return dims; }
    const preprocess::Conversion& conversion() const { return steps; }

private:
    cv::dnn::Net network;
    std::vector<int64_t> dims;
    preprocess::Conversion steps;
};

}  // namespace ov
