#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <onnx/onnx_pb.h>

namespace ORVEX2 {

// The image input of an ONNX graph: its first input that no initializer feeds, the
// one a runner sets; nullptr when the graph has none.
const onnx::ValueInfoProto* graphImageInput(const onnx::GraphProto& graph);

// The declared dimensions of a graph value; -1 for a dimension that is named or
// left open.
std::vector<int64_t> declaredDims(const onnx::ValueInfoProto& value);

// The declared dimensions of the image input of a serialized ONNX model, read with
// ONNX's own reader. OpenCV's dnn module keeps the declared input shape to itself,
// so its backend reads it here. Throws std::runtime_error when the data is no ONNX
// model or has no image input.
std::vector<int64_t> onnxInputDims(const std::string& model);

}  // namespace ORVEX2
