#include "openvino/runtime/opencv/OnnxGraphInput.h"

#include <set>
#include <stdexcept>
#include <string_view>

namespace ORVEX2 {
namespace {

// Field numbers of the ONNX messages the reader walks through.
constexpr uint64_t modelGraph = 7;         // ModelProto.graph
constexpr uint64_t graphInitializer = 5;   // GraphProto.initializer
constexpr uint64_t graphInput = 11;        // GraphProto.input
constexpr uint64_t tensorName = 8;         // TensorProto.name
constexpr uint64_t valueName = 1;          // ValueInfoProto.name
constexpr uint64_t valueType = 2;          // ValueInfoProto.type
constexpr uint64_t typeTensor = 1;         // TypeProto.tensor_type
constexpr uint64_t tensorTypeShape = 2;    // TypeProto.Tensor.shape
constexpr uint64_t shapeDim = 1;           // TensorShapeProto.dim
constexpr uint64_t dimValue = 1;           // TensorShapeProto.Dimension.dim_value

// Reads the fields of one protobuf message in order.
class ProtoFields {
public:
    explicit ProtoFields(std::string_view bytes) : rest(bytes) {}

    // Moves to the next field; false at the end of the message.
    bool next() {
        if (rest.empty()) {
            return false;
        }
        const uint64_t key = varint();
        field = key >> 3;
        wire = key & 7;
        return true;
    }

    uint64_t number() const { return field; }

    // The field's value as a varint (wire type 0).
    uint64_t integer() {
        expectWire(0);
        return varint();
    }

    // The field's value as bytes (wire type 2: strings and nested messages).
    std::string_view bytes() {
        expectWire(2);
        const uint64_t length = varint();
        if (length > rest.size()) {
            throw std::runtime_error("the ONNX data is truncated");
        }
        std::string_view value = rest.substr(0, length);
        rest.remove_prefix(length);
        return value;
    }

    void skip() {
        switch (wire) {
        case 0: varint(); break;
        case 1: take(8); break;
        case 2: bytes(); break;
        case 5: take(4); break;
        default: throw std::runtime_error("unsupported protobuf field in the ONNX data");
        }
    }

private:
    uint64_t varint() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (rest.empty()) {
                break;
            }
            const auto byte = static_cast<uint8_t>(rest.front());
            rest.remove_prefix(1);
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        throw std::runtime_error("malformed number in the ONNX data");
    }

    void take(size_t count) {
        if (count > rest.size()) {
            throw std::runtime_error("the ONNX data is truncated");
        }
        rest.remove_prefix(count);
    }

    void expectWire(uint64_t expected) const {
        if (wire != expected) {
            throw std::runtime_error("unexpected protobuf field in the ONNX data");
        }
    }

    std::string_view rest;
    uint64_t field = 0;
    uint64_t wire = 0;
};

// The first nested message with the given field number, or empty.
std::string_view firstMessage(std::string_view message, uint64_t number) {
    ProtoFields fields(message);
    while (fields.next()) {
        if (fields.number() == number) {
            return fields.bytes();
        }
        fields.skip();
    }
    return {};
}

std::vector<int64_t> dimsOf(std::string_view valueInfo) {
    const std::string_view shape =
        firstMessage(firstMessage(firstMessage(valueInfo, valueType), typeTensor), tensorTypeShape);
    std::vector<int64_t> dims;
    ProtoFields fields(shape);
    while (fields.next()) {
        if (fields.number() != shapeDim) {
            fields.skip();
            continue;
        }
        int64_t dim = -1;
        ProtoFields dimension(fields.bytes());
        while (dimension.next()) {
            if (dimension.number() == dimValue) {
                const auto value = static_cast<int64_t>(dimension.integer());
                dim = value > 0 ? value : -1;
            } else {
                dimension.skip();
            }
        }
        dims.push_back(dim);
    }
    return dims;
}

}  // namespace

std::vector<int64_t> onnxInputDims(const std::string& model) {
    const std::string_view graph = firstMessage(model, modelGraph);
    std::set<std::string_view> initializers;
    std::vector<std::string_view> inputs;
    ProtoFields fields(graph);
    while (fields.next()) {
        if (fields.number() == graphInitializer) {
            initializers.insert(firstMessage(fields.bytes(), tensorName));
        } else if (fields.number() == graphInput) {
            inputs.push_back(fields.bytes());
        } else {
            fields.skip();
        }
    }
    for (std::string_view input : inputs) {
        if (initializers.count(firstMessage(input, valueName)) == 0) {
            return dimsOf(input);
        }
    }
    throw std::runtime_error("the ONNX network has no input");
}

}  // namespace ORVEX2
