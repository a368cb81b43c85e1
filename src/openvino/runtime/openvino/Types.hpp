#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ov {

// Every failure of the layer is reported with this exception.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace element {

enum class Type_t { undefined, u8, f32 };

// Element type of a tensor; the layer knows the two types the runners use.
class Type {
public:
    constexpr Type() = default;
    constexpr Type(Type_t value) : value(value) {}
    size_t size() const;
    std::string get_type_name() const;
    constexpr bool operator==(const Type& other) const { return value == other.value; }
    constexpr bool operator!=(const Type& other) const { return value != other.value; }

private:
    Type_t value = Type_t::undefined;
};

inline constexpr Type undefined{Type_t::undefined};
inline constexpr Type u8{Type_t::u8};
inline constexpr Type f32{Type_t::f32};

// The element type that stands for the C++ type T.
template <typename T>
constexpr Type from() {
    using Plain = std::remove_cv_t<T>;
    static_assert(std::is_same_v<Plain, float> || std::is_same_v<Plain, uint8_t>,
                  "the runtime layer holds only float and uint8_t tensors");
    return std::is_same_v<Plain, float> ? f32 : u8;
}

}  // namespace element

// Dimensions of a tensor, outermost first.
class Shape : public std::vector<size_t> {
public:
    using std::vector<size_t>::vector;
};

size_t shape_size(const Shape& shape);

// Dimension names of a tensor, one letter per dimension ("NHWC", "NCHW"); empty
// when not declared.
class Layout {
public:
    Layout() = default;
    Layout(const char* letters) : letters(letters) {}
    Layout(std::string letters) : letters(std::move(letters)) {}
    const std::string& to_string() const { return letters; }
    bool empty() const { return letters.empty(); }
    bool operator==(const Layout& other) const { return letters == other.letters; }

private:
    std::string letters;
};

namespace hint {

enum class ExecutionMode { PERFORMANCE = 1, ACCURACY = 2 };

// The execution-mode hint, set on a device with Core::set_property.
struct ExecutionModeProperty {
    std::pair<std::string, ExecutionMode> operator()(ExecutionMode mode) const {
        return {"EXECUTION_MODE_HINT", mode};
    }
};

inline constexpr ExecutionModeProperty execution_mode{};

}  // namespace hint

}  // namespace ov
