#pragma once

#include <opencv2/core.hpp>

#include "Types.hpp"

namespace ov {

// A typed view of a block of memory. A tensor made from a pointer wraps memory that
// the caller owns and keeps alive; a tensor made from an OpenCV blob shares it.
class Tensor {
public:
    Tensor() = default;
    Tensor(const element::Type& type, const Shape& shape, void* hostPtr);
    // Shares a continuous 32-bit float OpenCV blob (the layer's own output tensors).
    explicit Tensor(const cv::Mat& blob);

    const element::Type& get_element_type() const { return type; }
    const Shape& get_shape() const { return shape; }
    size_t get_size() const { return shape_size(shape); }
    size_t get_byte_size() const { return get_size() * type.size(); }
    void* data() const { return pointer; }

    // The elements as T; T must match the element type.
    template <typename T>
    T* data() const {
        checkElementType(element::from<T>());
        return static_cast<T*>(pointer);
    }

    explicit operator bool() const { return pointer != nullptr; }

private:
    void checkElementType(const element::Type& wanted) const;

    element::Type type;
    Shape shape;
    void* pointer = nullptr;
    cv::Mat blob;
};

}  // namespace ov
