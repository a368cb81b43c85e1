/*
 * Describes a block of floats or bytes by element type and shape.
 */
#include "openvino/Tensor.hpp"

namespace ov {

// Only the address is kept, so the caller's memory must outlive the tensor's use.
Tensor::Tensor(const element::Type& type, const Shape& shape, void* hostPtr)
    : type(type), shape(shape), pointer(hostPtr) {}

Tensor::Tensor(const cv::Mat& floatBlob) : type(element::f32), blob(floatBlob) {
    if (blob.depth() != CV_32F || !blob.isContinuous()) {
        throw Exception("Tensor: an output blob must be continuous 32-bit float");
    }
    for (int d = 0; d < blob.dims; ++d) {
        shape.push_back(static_cast<size_t>(blob.size[d]));
    }
    // The blob member holds a reference to the matrix data, which keeps this pointer valid.
    pointer = blob.data;
}

void Tensor::checkElementType(const element::Type& wanted) const {
    if (type != wanted) {
        throw Exception("Tensor: elements of type " + type.get_type_name() + " read as " +
                        wanted.get_type_name());
    }
}

}  // namespace ov
