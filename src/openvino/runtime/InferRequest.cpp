/*
 * Runs one network synchronously on a tensor supplied by the caller. The tensor is kept until
 * infer, which converts it to a float blob as the model's recorded steps ask, passes it to
 * OpenCV's dnn module and wraps the result as the output tensor. Set the input before infer, and
 * read the output only after it.
 */
#include "openvino/InferRequest.hpp"

#include "openvino/CompiledModel.hpp"

namespace ov {

// The parameter has been moved from when network is initialised, so this->model must be read
// instead. That relies on model being declared before network in the class.
InferRequest::InferRequest(std::shared_ptr<const Model> model)
    : model(std::move(model)), network(this->model->net()) {}

void InferRequest::set_input_tensor(const Tensor& tensor) {
    input = tensor;
}

namespace {

int openCvDepth(const element::Type& type) {
    if (type == element::u8) {
        return CV_8U;
    }
    if (type == element::f32) {
        return CV_32F;
    }
    throw Exception("InferRequest: unsupported input element type " + type.get_type_name());
}

}  // namespace

// The conversions recorded by the PrePostProcessor: NHWC images become float NCHW
// planes (colour order swapped when asked), any other tensor keeps its layout and
// becomes float. Pixel values keep their range: no scaling, no mean.
cv::Mat InferRequest::networkInput() const {
    if (!model) {
        throw Exception("InferRequest: empty");
    }
    const preprocess::Conversion& steps = model->conversion();
    const Shape shape = CompiledModel(model).input().get_shape();
    if (!input || input.get_shape() != shape) {
        throw Exception("InferRequest: the input tensor does not have the compiled input's shape");
    }
    const int depth = openCvDepth(input.get_element_type());
    if (steps.tensorLayout == Layout("NHWC") && steps.modelLayout == Layout("NCHW")) {
        const int rows = static_cast<int>(shape[1]);
        const int cols = static_cast<int>(shape[2]);
        const int channels = static_cast<int>(shape[3]);
        // Images lie back to back in the tensor: u8 images of 4 x 6 pixels and 3 channels take 72
        // bytes each, so the second starts at byte 72.
        const size_t imageBytes = static_cast<size_t>(rows) * cols * channels * input.get_element_type().size();
        const bool swapRB = steps.convertColor != preprocess::ColorFormat::UNDEFINED &&
                            steps.convertColor != steps.tensorColor;
        std::vector<cv::Mat> images;
        for (size_t n = 0; n < shape[0]; ++n) {
            // These matrices only point into the tensor's memory; blobFromImages copies the pixels
            // into its own blob.
            images.emplace_back(rows, cols, CV_MAKETYPE(depth, channels),
                                static_cast<uint8_t*>(input.data()) + n * imageBytes);
        }
        return cv::dnn::blobFromImages(images, 1.0, cv::Size(), cv::Scalar(), swapRB, false, CV_32F);
    }
    const std::vector<int> dims(shape.begin(), shape.end());
    cv::Mat blob;
    cv::Mat(dims, depth, input.data()).convertTo(blob, CV_32F);
    return blob;
}

void InferRequest::infer() {
    network.setInput(networkInput());
    cv::Mat result = network.forward();
    // Tensor accepts only continuous 32-bit floats. The conversion writes to a newly allocated
    // matrix, which is continuous.
    if (result.depth() != CV_32F || !result.isContinuous()) {
        cv::Mat converted;
        result.convertTo(converted, CV_32F);
        result = converted;
    }
    output = Tensor(result);
}

Tensor InferRequest::get_output_tensor() const {
    if (!output) {
        throw Exception("InferRequest: no output before the first inference");
    }
    return output;
}

}  // namespace ov
