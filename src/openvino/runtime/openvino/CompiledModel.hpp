#pragma once

#include <memory>

#include "InferRequest.hpp"
#include "Model.hpp"

namespace ov {

// The input of a compiled model as the caller sees it, after the recorded conversions.
class InputPort {
public:
    InputPort(element::Type type, std::vector<int64_t> dims) : type(type), dims(std::move(dims)) {}
    const element::Type& get_element_type() const { return type; }
    // Throws for an input with an open dimension.
    Shape get_shape() const;

private:
    element::Type type;
    std::vector<int64_t> dims;
};

// A network prepared for OpenCV dnn's CPU backend.
class CompiledModel {
public:
    CompiledModel() = default;
    explicit CompiledModel(std::shared_ptr<const Model> model);

    InputPort input() const;
    InferRequest create_infer_request() const;

private:
    std::shared_ptr<const Model> model;
};

}  // namespace ov
