/*
 * Parses a serialized ONNX model and returns the declared shape of the first graph input that is
 * not a weight.
 */
#include "openvino/runtime/opencv/OnnxGraphInput.h"

#include <climits>
#include <set>
#include <stdexcept>

#include <onnx/onnx_pb.h>

namespace ORVEX2 {

std::vector<int64_t> onnxInputDims(const std::string& model) {
    onnx::ModelProto proto;
    if (model.size() > static_cast<size_t>(INT_MAX) ||
        !proto.ParseFromArray(model.data(), static_cast<int>(model.size()))) {
        throw std::runtime_error("the model data is not an ONNX network");
    }
    // ONNX models may list their weights among the graph inputs too, so the names are gathered to
    // skip those.
    std::set<std::string> initializers;
    for (const onnx::TensorProto& tensor : proto.graph().initializer()) {
        initializers.insert(tensor.name());
    }
    for (const onnx::ValueInfoProto& input : proto.graph().input()) {
        if (initializers.count(input.name()) > 0) {
            continue;
        }
        std::vector<int64_t> dims;
        for (const onnx::TensorShapeProto::Dimension& dim : input.type().tensor_type().shape().dim()) {
            // A named, absent or zero size becomes -1: {N, 3, 0, 640} gives {-1, 3, -1, 640}.
            dims.push_back(dim.has_dim_value() && dim.dim_value() > 0 ? dim.dim_value() : -1);
        }
        return dims;
    }
    throw std::runtime_error("the ONNX network has no input");
}

}  // namespace ORVEX2
