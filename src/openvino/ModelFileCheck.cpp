#include "openvino/ModelFileCheck.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>
#include <onnx/shape_inference/implementation.h>

#include "detection/DetectionDecoder.h"
#include "openvino/runtime/OnnxGraphInput.h"

namespace ORVEX2 {
namespace {

// The operator set of every network the library runs: the training code exports
// opset 11, which OpenCV 4.6's importer reads.
constexpr int64_t kOpsetVersion = 11;
// The operators of the shipped and test networks; the backends are trusted with
// these only.
const std::set<std::string> kOperators = {"Add",    "Concat",  "Constant", "Conv",    "Exp", "Flatten",  "Gemm",
                                          "Log",    "MatMul",  "MaxPool",  "Mul",     "Neg", "Relu",     "Reshape",
                                          "Resize", "Sigmoid", "Slice",    "Softmax", "Sub", "Transpose"};
// Window attributes that must be positive (OpenCV divides by strides and
// dilations) and those that must not be negative.
const std::set<std::string> kPositiveInts = {"kernel_shape", "strides", "dilations"};
const std::set<std::string> kNonNegativeInts = {"pads"};
// The largest window, stride, dilation or padding: far above any network's, low
// enough that no output size computed from it overflows.
constexpr int64_t kMaxWindowValue = 1 << 16;
// The most elements of one value inside a network: 1 GiB of floats, beyond the
// largest input the runners take with a few channels.
constexpr size_t kMaxValueCount = size_t{1} << 28;

[[noreturn]] void refuse(const std::string& reason) {
    throw std::runtime_error("the model file is not a network the library runs: " + reason);
}

bool isDefaultDomain(const std::string& domain) { return domain.empty() || domain == "ai.onnx"; }

size_t elementSize(int32_t type) {
    switch (type) {
        case onnx::TensorProto::FLOAT: return sizeof(float);
        case onnx::TensorProto::INT64: return sizeof(int64_t);
        default: refuse("a tensor is neither 32-bit float nor 64-bit integer");
    }
}

// Values a tensor's dimensions make. None may be negative, and the count cannot
// exceed limit (the model's byte count: every value is stored in the model).
size_t elementCount(const onnx::TensorProto& tensor, size_t limit) {
    size_t count = 1;
    for (int64_t dim : tensor.dims()) {
        if (dim < 0) {
            refuse("tensor " + tensor.name() + " has a negative dimension");
        }
        if (dim == 0) {
            return 0;
        }
        if (static_cast<uint64_t>(dim) > limit / count) {
            refuse("tensor " + tensor.name() + " has more values than the model holds");
        }
        count *= static_cast<size_t>(dim);
    }
    return count;
}

// A tensor stored in the model whose data is exactly as large as its dimensions
// and type say, kept in one place only.
void checkTensor(const onnx::TensorProto& tensor, size_t modelBytes) {
    if (tensor.data_location() != onnx::TensorProto::DEFAULT || tensor.external_data_size() > 0) {
        refuse("tensor " + tensor.name() + " is stored outside the model");
    }
    if (tensor.has_segment()) {
        refuse("tensor " + tensor.name() + " is a segment");
    }
    const size_t size = elementSize(tensor.data_type());
    const size_t count = elementCount(tensor, modelBytes);
    const size_t typed = static_cast<size_t>(tensor.float_data_size()) + tensor.int64_data_size() +
                         tensor.int32_data_size() + tensor.double_data_size() + tensor.uint64_data_size() +
                         tensor.string_data_size();
    const bool typedMatches = tensor.data_type() == onnx::TensorProto::FLOAT
                                  ? static_cast<size_t>(tensor.float_data_size()) == typed
                                  : static_cast<size_t>(tensor.int64_data_size()) == typed;
    if (tensor.has_raw_data() ? typed != 0 || tensor.raw_data().size() != count * size
                              : !typedMatches || typed != count) {
        refuse("the data of tensor " + tensor.name() + " does not match its dimensions and type");
    }
}

void checkIntegers(const onnx::AttributeProto& attribute) {
    const bool positive = kPositiveInts.count(attribute.name()) > 0;
    if (!positive && kNonNegativeInts.count(attribute.name()) == 0) {
        return;
    }
    for (int64_t value : attribute.ints()) {
        if (value < (positive ? 1 : 0) || value > kMaxWindowValue) {
            refuse("attribute " + attribute.name() + " holds " + std::to_string(value));
        }
    }
}

// A permutation of 0 .. n - 1.
void checkPermutation(const onnx::AttributeProto& perm) {
    std::vector<int64_t> values(perm.ints().begin(), perm.ints().end());
    std::sort(values.begin(), values.end());
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] != static_cast<int64_t>(i)) {
            refuse("attribute perm is not a permutation");
        }
    }
}

void checkAttribute(const onnx::NodeProto& node, const onnx::AttributeProto& attribute, size_t modelBytes) {
    switch (attribute.type()) {
        case onnx::AttributeProto::INT:
        case onnx::AttributeProto::FLOAT:
        case onnx::AttributeProto::STRING:
        case onnx::AttributeProto::FLOATS: break;
        case onnx::AttributeProto::INTS:
            checkIntegers(attribute);
            if (node.op_type() == "Transpose" && attribute.name() == "perm") {
                checkPermutation(attribute);
            }
            break;
        case onnx::AttributeProto::TENSOR: checkTensor(attribute.t(), modelBytes); break;
        default: refuse("node " + node.name() + " has an attribute of a kind the library's networks do not use");
    }
    if (attribute.name() == "group" && attribute.i() < 1) {
        refuse("attribute group holds " + std::to_string(attribute.i()));
    }
}

// The graph's initializers by name.
std::map<std::string, const onnx::TensorProto*> initializersByName(const onnx::GraphProto& graph) {
    std::map<std::string, const onnx::TensorProto*> initializers;
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        initializers[tensor.name()] = &tensor;
    }
    return initializers;
}

// The graph's declared inputs, inferred values and outputs by name.
std::map<std::string, const onnx::ValueInfoProto*> valuesByName(const onnx::GraphProto& graph) {
    std::map<std::string, const onnx::ValueInfoProto*> values;
    for (const auto* list : {&graph.input(), &graph.value_info(), &graph.output()}) {
        for (const onnx::ValueInfoProto& value : *list) {
            values[value.name()] = &value;
        }
    }
    return values;
}

const onnx::AttributeProto* findAttribute(const onnx::NodeProto& node, const std::string& name) {
    for (const onnx::AttributeProto& attribute : node.attribute()) {
        if (attribute.name() == name) {
            return &attribute;
        }
    }
    return nullptr;
}

// Constant weights (and bias) whose dimensions agree with the node's window and
// groups: OpenCV takes the kernel size from the attribute and reads the weights by it.
void checkConvolution(const onnx::NodeProto& node, const std::map<std::string, const onnx::TensorProto*>& constants) {
    const auto weights = node.input_size() > 1 ? constants.find(node.input(1)) : constants.end();
    if (weights == constants.end() || weights->second->dims_size() < 3) {
        refuse("convolution " + node.name() + " has no constant weights");
    }
    const onnx::TensorProto& w = *weights->second;
    const onnx::AttributeProto* kernel = findAttribute(node, "kernel_shape");
    if (kernel != nullptr &&
        !std::equal(kernel->ints().begin(), kernel->ints().end(), w.dims().begin() + 2, w.dims().end())) {
        refuse("the kernel of convolution " + node.name() + " does not match its weights");
    }
    const onnx::AttributeProto* group = findAttribute(node, "group");
    if (group != nullptr && w.dims(0) % group->i() != 0) {
        refuse("the groups of convolution " + node.name() + " do not divide its weights");
    }
    if (node.input_size() > 2) {
        const auto bias = constants.find(node.input(2));
        if (bias == constants.end() || bias->second->dims_size() != 1 || bias->second->dims(0) != w.dims(0)) {
            refuse("convolution " + node.name() + " has no constant bias of one value per output channel");
        }
    }
}

// What the backends' importers are trusted with, checked before ONNX's own
// checker, whose shape inference divides by strides as well.
void checkContents(const onnx::ModelProto& proto, size_t modelBytes) {
    if (proto.opset_import_size() != 1 || !isDefaultDomain(proto.opset_import(0).domain()) ||
        proto.opset_import(0).version() != kOpsetVersion) {
        refuse("the model does not use ONNX operator set " + std::to_string(kOpsetVersion) + " alone");
    }
    if (proto.functions_size() > 0 || proto.training_info_size() > 0) {
        refuse("the model holds functions or training information");
    }
    const onnx::GraphProto& graph = proto.graph();
    if (graph.sparse_initializer_size() > 0) {
        refuse("the model holds sparse tensors");
    }
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        checkTensor(tensor, modelBytes);
    }
    const std::map<std::string, const onnx::TensorProto*> constants = initializersByName(graph);
    for (const onnx::NodeProto& node : graph.node()) {
        if (!isDefaultDomain(node.domain()) || kOperators.count(node.op_type()) == 0) {
            refuse("operator " + node.op_type() + " is not one of the library's networks");
        }
        for (const onnx::AttributeProto& attribute : node.attribute()) {
            checkAttribute(node, attribute, modelBytes);
        }
        if (node.op_type() == "Conv") {
            checkConvolution(node, constants);
        }
    }
}

// ONNX's model checker, then shape inference that fails on any inconsistency and
// writes the inferred shapes into the model's declared outputs.
void checkWellFormed(onnx::ModelProto& proto) {
    try {
        onnx::checker::check_model(proto);
        const onnx::ShapeInferenceOptions strict(true, 1, false);
        onnx::shape_inference::InferShapes(proto, onnx::OpSchemaRegistry::Instance(), strict);
    } catch (const std::exception& e) {
        refuse(std::string("the ONNX graph is not well-formed (") + e.what() + ")");
    }
}

// The declared dimensions of a float tensor value; -1 for one left open or named.
std::vector<int64_t> floatDims(const onnx::ValueInfoProto& value) {
    if (!value.type().has_tensor_type() || value.type().tensor_type().elem_type() != onnx::TensorProto::FLOAT) {
        refuse("value " + value.name() + " is not a tensor of 32-bit floats");
    }
    return declaredDims(value);
}

// Every convolution's input has as many channels as its weights take, by the
// shapes that inference found (ONNX's inference does not compare them).
void checkConvolutionChannels(const onnx::GraphProto& graph) {
    const std::map<std::string, const onnx::ValueInfoProto*> values = valuesByName(graph);
    const std::map<std::string, const onnx::TensorProto*> weights = initializersByName(graph);
    for (const onnx::NodeProto& node : graph.node()) {
        if (node.op_type() != "Conv") {
            continue;
        }
        const auto input = values.find(node.input(0));
        const onnx::TensorProto& w = *weights.at(node.input(1));
        const onnx::AttributeProto* group = findAttribute(node, "group");
        const int64_t channels = w.dims(1) * (group != nullptr ? group->i() : 1);
        const bool known = input != values.end() && input->second->type().tensor_type().shape().dim_size() > 1;
        if (!known || input->second->type().tensor_type().shape().dim(1).dim_value() != channels) {
            refuse("the input of convolution " + node.name() + " does not have the channels its weights take");
        }
    }
}

// Every value a node makes has a static shape by inference, of at most
// kMaxValueCount values; dimensions of 0 only in constants (an empty list of
// scales, say). OpenCV's importer works out its own shapes in int and divides by
// them. The graph's output is made by a node.
void checkValueShapes(const onnx::GraphProto& graph) {
    const std::map<std::string, const onnx::ValueInfoProto*> values = valuesByName(graph);
    std::set<std::string> made;
    for (const onnx::NodeProto& node : graph.node()) {
        for (const std::string& name : node.output()) {
            if (name.empty()) {
                continue;  // an optional output left out
            }
            const auto value = values.find(name);
            if (value == values.end() || !value->second->type().tensor_type().has_shape()) {
                refuse("value " + name + " has no shape that inference can tell");
            }
            size_t count = 1;
            for (const onnx::TensorShapeProto::Dimension& dim : value->second->type().tensor_type().shape().dim()) {
                const int64_t least = node.op_type() == "Constant" ? 0 : 1;
                if (!dim.has_dim_value() || dim.dim_value() < least ||
                    static_cast<size_t>(dim.dim_value()) > kMaxValueCount) {
                    refuse("value " + name + " has no static shape of positive dimensions");
                }
                count = std::min(count * static_cast<size_t>(dim.dim_value()), kMaxValueCount + 1);
            }
            if (count > kMaxValueCount) {
                refuse("value " + name + " has more than " + std::to_string(kMaxValueCount) + " elements");
            }
            made.insert(name);
        }
    }
    if (graph.output_size() > 0 && made.count(graph.output(0).name()) == 0) {
        refuse("no node makes the network output");
    }
}

// The graph input that the runners set.
const onnx::ValueInfoProto& imageInput(const onnx::GraphProto& graph) {
    const onnx::ValueInfoProto* input = graphImageInput(graph);
    if (input == nullptr) {
        refuse("the network has no input");
    }
    return *input;
}

// The product of the dimensions (at most the largest size_t), or 0 when one is open.
size_t staticCount(const std::vector<int64_t>& dims) {
    size_t count = 1;
    for (int64_t dim : dims) {
        if (dim < 0) {
            return 0;
        }
        const auto value = static_cast<size_t>(dim);
        count = value > std::numeric_limits<size_t>::max() / count ? std::numeric_limits<size_t>::max() : count * value;
    }
    return count;
}

}  // namespace

ModelFileCheck::ModelFileCheck(NetworkInput input, cv::Size imageSize, int rowValues, size_t scoreCount)
    : input(input), imageSize(imageSize), rowValues(rowValues), scoreCount(scoreCount) {}

ModelFileCheck ModelFileCheck::gridDetector(int numClasses) {
    return ModelFileCheck(NetworkInput::colourImage, cv::Size(), numClasses + kGridRowHead, 0);
}

ModelFileCheck ModelFileCheck::scoreList(cv::Size imageSize, size_t scoreCount) {
    return ModelFileCheck(NetworkInput::greyImage, imageSize, 0, scoreCount);
}

void ModelFileCheck::check(const std::string& model) const {
    if (model.empty() || model.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        refuse("the model data is empty or too large");
    }
    onnx::ModelProto proto;
    if (!proto.ParseFromArray(model.data(), static_cast<int>(model.size()))) {
        refuse("the data is not an ONNX model");
    }
    checkContents(proto, model.size());
    // The declared input first: a network of another kind is refused before the
    // costlier checks.
    const cv::Size size = InferenceSession::imageSizeOf(input, floatDims(imageInput(proto.graph())));
    if (input == NetworkInput::greyImage && size != imageSize) {
        refuse("the network input does not take images of " + std::to_string(imageSize.width) + " x " +
               std::to_string(imageSize.height) + " pixels");
    }
    checkWellFormed(proto);
    checkValueShapes(proto.graph());
    checkConvolutionChannels(proto.graph());

    if (proto.graph().output_size() != 1) {
        refuse("the network does not have exactly one output");
    }
    // Open output dimensions are left to the runner, which checks every output's size.
    std::vector<int64_t> dims = floatDims(proto.graph().output(0));
    if (rowValues > 0) {
        const size_t cells = gridCellCount(size.height, size.width);
        const int64_t last = dims.empty() ? -1 : dims.back();
        if (!dims.empty()) {
            dims.pop_back();
        }
        const size_t rows = staticCount(dims);
        if (dims.empty() || (last > 0 && last != rowValues) || (rows > 0 && rows != cells)) {
            refuse("the network output is not one row of " + std::to_string(rowValues) + " values for each of " +
                   std::to_string(cells) + " grid cells");
        }
    } else {
        const size_t count = staticCount(dims);
        if (count > 0 && count < scoreCount) {
            refuse("the network output holds " + std::to_string(count) + " values, " + std::to_string(scoreCount) +
                   " are needed");
        }
    }
}

}  // namespace ORVEX2
