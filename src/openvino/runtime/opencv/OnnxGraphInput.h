#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ORVEX2 {

// Dimensions of the first input of an ONNX network that is not an initializer, read
// from the serialized model with ONNX's own reader; -1 for a dimension that is named
// or left open. OpenCV's dnn module keeps the declared input shape to itself, so the
// layer reads it here. Throws std::runtime_error when the data is no ONNX model or
// holds no such input.
std::vector<int64_t> onnxInputDims(const std::string& model);

}  // namespace ORVEX2
