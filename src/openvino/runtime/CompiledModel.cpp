/*
 * Wraps a shared model to describe its input and to create requests that run it.
 */
#include "openvino/CompiledModel.hpp"

namespace ov {

Shape InputPort::get_shape() const {
    Shape shape;
    for (int64_t d : dims) {
        // Open dimensions are negative, and casting -1 to size_t would give a huge side.
        if (d < 0) {
            throw Exception("the network input has a dynamic shape; a static shape is required");
        }
        shape.push_back(static_cast<size_t>(d));
    }
    return shape;
}

CompiledModel::CompiledModel(std::shared_ptr<const Model> model) : model(std::move(model)) {}

InputPort CompiledModel::input() const {
    if (!model) {
        throw Exception("CompiledModel: empty");
    }
    // When preprocessing set no tensor type, the input is announced as f32.
    const element::Type& declared = model->conversion().tensorType;
    return InputPort(declared == element::undefined ? element::f32 : declared, model->inputDims());
}

InferRequest CompiledModel::create_infer_request() const {
    if (!model) {
        throw Exception("CompiledModel: empty");
    }
    return InferRequest(model);
}

}  // namespace ov
