#include "openvino/InferRequest.hpp"

#include "openvino/CompiledModel.hpp"

namespace ov {

InferRequest::InferRequest(std::shared_ptr<const Model> model)
    : model(std::move(model)), network(this->model->net()) {}

void InferRequest::set_input_tensor(const Tensor& tensor) {
    input = tensor;
}

namespace {

// Writes N images of interleaved pixels (NHWC) as float planes (NCHW) into blob,
// in the given channel order.
template <typename Pixel>
void toPlanes(const Pixel* pixels, const Shape& shape, bool swapRB, cv::Mat& blob) {
    const size_t images = shape[0];
    const size_t area = shape[1] * shape[2];
    const size_t channels = shape[3];
    blob.create(std::vector<int>{static_cast<int>(images), static_cast<int>(channels), static_cast<int>(shape[1]),
                                 static_cast<int>(shape[2])},
                CV_32F);
    auto* planes = blob.ptr<float>();
    for (size_t n = 0; n < images; ++n) {
        const Pixel* image = pixels + n * area * channels;
        float* imagePlanes = planes + n * area * channels;
        for (size_t c = 0; c < channels; ++c) {
            const size_t source = swapRB && channels >= 3 && c < 3 ? 2 - c : c;
            float* plane = imagePlanes + c * area;
            for (size_t i = 0; i < area; ++i) {
                plane[i] = static_cast<float>(image[i * channels + source]);
            }
        }
    }
}

}  // namespace

// The conversions recorded by the PrePostProcessor: NHWC images become float NCHW
// planes (colour order swapped when asked), any other tensor keeps its layout and
// becomes float. Pixel values keep their range: no scaling, no mean. The blob is
// kept between inferences so that its memory is reused.
void InferRequest::convertInput() {
    if (!model) {
        throw Exception("InferRequest: empty");
    }
    const preprocess::Conversion& steps = model->conversion();
    const Shape shape = CompiledModel(model).input().get_shape();
    if (!input || input.get_shape() != shape) {
        throw Exception("InferRequest: the input tensor does not have the compiled input's shape");
    }
    const bool toNchw = steps.tensorLayout == Layout("NHWC") && steps.modelLayout == Layout("NCHW");
    const bool swapRB =
        steps.convertColor != preprocess::ColorFormat::UNDEFINED && steps.convertColor != steps.tensorColor;
    if (input.get_element_type() == element::u8) {
        if (toNchw) {
            toPlanes(input.data<uint8_t>(), shape, swapRB, blob);
        } else {
            cv::Mat(std::vector<int>(shape.begin(), shape.end()), CV_8U, input.data()).convertTo(blob, CV_32F);
        }
    } else if (input.get_element_type() == element::f32) {
        if (toNchw) {
            toPlanes(input.data<float>(), shape, swapRB, blob);
        } else {
            cv::Mat(std::vector<int>(shape.begin(), shape.end()), CV_32F, input.data()).copyTo(blob);
        }
    } else {
        throw Exception("InferRequest: unsupported input element type " + input.get_element_type().get_type_name());
    }
}

void InferRequest::infer() {
    convertInput();
    network.setInput(blob);
    cv::Mat result = network.forward();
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
