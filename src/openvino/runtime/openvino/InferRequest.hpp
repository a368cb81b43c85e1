#pragma once

#include <memory>

#include "Model.hpp"
#include "Tensor.hpp"

namespace ov {

// One synchronous inference request. It converts the input tensor as recorded
// (element type, colour order, layout) and runs the network's forward pass.
class InferRequest {
public:
    InferRequest() = default;
    explicit InferRequest(std::shared_ptr<const Model> model);

    void set_input_tensor(const Tensor& tensor);
    void infer();
    Tensor get_output_tensor() const;

private:
    cv::Mat networkInput() const;

    std::shared_ptr<const Model> model;
    cv::dnn::Net network;
    Tensor input;
    Tensor output;
};

}  // namespace ov
