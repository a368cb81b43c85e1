/*
 * Parses a serialized ONNX model and returns the dimensions of the input that a runner has to
 * fill.
 */
#include "openvino/runtime/OnnxGraphInput.h"

#include <climits>
#include <set>
#include <stdexcept>

namespace ORVEX2 {

const onnx::ValueInfoProto* graphImageInput(const onnx::GraphProto& graph) {
    // ONNX allows weights to be listed among the graph inputs too, so their names are collected
    // first to skip them below.
    std::set<std::string> initializers;
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        initializers.insert(tensor.name());
    }
    for (const onnx::ValueInfoProto& input : graph.input()) {
        if (initializers.count(input.name()) == 0) {
            return &input;
        }
    }
    return nullptr;
}

std::vector<int64_t> declaredDims(const onnx::ValueInfoProto& value) {
    std::vector<int64_t> dims;
    for (const onnx::TensorShapeProto::Dimension& dim : value.type().tensor_type().shape().dim()) {
        // Named, missing and non-positive sizes all become -1: {N, 3, 0, 640} is returned as {-1,
        // 3, -1, 640}.
        dims.push_back(dim.has_dim_value() && dim.dim_value() > 0 ? dim.dim_value() : -1);
    }
    return dims;
}

std::vector<int64_t> onnxInputDims(const std::string& model) {
    onnx::ModelProto proto;
    // The parser takes its length as an int, so larger data is refused before the cast.
    if (model.size() > static_cast<size_t>(INT_MAX) ||
        !proto.ParseFromArray(model.data(), static_cast<int>(model.size()))) {
        throw std::runtime_error("the model data is not an ONNX network");
    }
    const onnx::ValueInfoProto* input = graphImageInput(proto.graph());
    if (input == nullptr) {
        throw std::runtime_error("the ONNX network has no input");
    }
    return declaredDims(*input);
}

}  // namespace ORVEX2
