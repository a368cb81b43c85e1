#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// Dimensions of the first input of an ONNX network that is not an initializer, read
// from the serialized model; -1 for a dimension that is named or left open. OpenCV's
// dnn module keeps the declared input shape to itself, so the layer reads it here.
// Throws ov::Exception when the model holds no such input.
std::vector<int64_t> onnxInputDims(const std::string& model);

}  // namespace ov
