/*
 * Gives element types their byte size and name, and counts the elements of a shape.
 */
#include "openvino/Types.hpp"

#include <functional>
#include <numeric>

namespace ov {
namespace element {

size_t Type::size() const {
    switch (value) {
    case Type_t::u8: return 1;
    case Type_t::f32: return 4;
    default: return 0;
    }
}

std::string Type::get_type_name() const {
    switch (value) {
    case Type_t::u8: return "u8";
    case Type_t::f32: return "f32";
    default: return "undefined";
    }
}

}  // namespace element

size_t shape_size(const Shape& shape) {
    // The product starts at 1, so an empty shape counts one element; {1, 3, 4} gives 12.
    return std::accumulate(shape.begin(), shape.end(), size_t{1}, std::multiplies<size_t>());
}

}  // namespace ov
