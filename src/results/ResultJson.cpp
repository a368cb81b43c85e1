#include "results/ResultJson.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace ORVEX2 {
namespace {

// Writers of single values; a list is written as "[" item "," item ... "]".
void appendValue(std::string& out, const std::string& value);
void appendValue(std::string& out, float value);
void appendValue(std::string& out, const PointTrajectory& point);
void appendValue(std::string& out, const NumberResult& number);
void appendValue(std::string& out, const ObjectResult& object);
void appendValue(std::string& out, const NumberResultMem& number);
void appendValue(std::string& out, const TrajectoryResult& trajectory);

// Integers of any width in plain decimal.
template <typename Int, typename = std::enable_if_t<std::is_integral_v<Int>>>
void appendValue(std::string& out, Int value) {
    out += std::to_string(value);
}

template <typename Item>
void appendValue(std::string& out, const std::vector<Item>& items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        appendValue(out, items[i]);
    }
    out += ']';
}

// "key":value, preceded by a comma unless it opens its object.
template <typename Value>
void appendField(std::string& out, const char* key, const Value& value, bool first = false) {
    if (!first) out += ',';
    appendValue(out, std::string(key));
    out += ':';
    appendValue(out, value);
}

// One byte of a string: quotes, backslashes and control characters escaped as
// JSON wants them, every other byte as it is.
void appendStringByte(std::string& out, char c) {
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
        out += c;
        return;
    }
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Names from the template file may hold any character; escaping keeps the text
// valid JSON whatever they hold.
void appendValue(std::string& out, const std::string& value) {
    out += '"';
    for (const char c : value) appendStringByte(out, c);
    out += '"';
}

// Six digits after the decimal point, exactly as printf's "%f" in the C locale,
// independent of the locale that the host program has set.
void appendValue(std::string& out, float value) {
    char text[400];
    auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value), std::chars_format::fixed, 6);
    out.append(text, result.ptr);
}

// A point is the array [x,y,weight,time].
void appendValue(std::string& out, const PointTrajectory& point) {
    out += '[';
    appendValue(out, point.point.x);
    out += ',';
    appendValue(out, point.point.y);
    out += ',';
    appendValue(out, point.weight);
    out += ',';
    appendValue(out, point.time);
    out += ']';
}

// Opens an entry object with its rectangle.
void appendRect(std::string& out, const cv::Rect& rect) {
    out += '{';
    appendField(out, "x", rect.x, true);
    appendField(out, "y", rect.y);
    appendField(out, "width", rect.width);
    appendField(out, "height", rect.height);
}

void appendValue(std::string& out, const NumberResult& number) {
    appendRect(out, number.rect);
    appendField(out, "strings", number.strings);
    appendField(out, "templates", number.templates);
    appendField(out, "zones", number.zones);
    appendField(out, "confidence", number.confidence);
    appendField(out, "score", number.score);
    out += '}';
}

void appendValue(std::string& out, const ObjectResult& object) {
    appendRect(out, object.rect);
    appendField(out, "score", object.score);
    appendField(out, "classid", object.classId);
    appendField(out, "imagenum", object.indexNum);
    out += '}';
}

void appendValue(std::string& out, const NumberResultMem& number) {
    out += '{';
    appendField(out, "string", number.numberString, true);
    appendField(out, "template", number.numberTemplate);
    appendField(out, "zone", number.numberZone);
    out += '}';
}

void appendValue(std::string& out, const TrajectoryResult& trajectory) {
    out += '{';
    appendField(out, "points", trajectory.points, true);
    appendField(out, "strNumber", trajectory.strNumber);
    appendField(out, "templateNumber", trajectory.templateNumber);
    appendField(out, "zone", trajectory.zone);
    appendField(out, "weights", trajectory.weights);
    appendField(out, "ID", trajectory.ID);
    out += '}';
}

// {"key":[...]}; an empty list gives an empty text.
template <typename Item>
std::string wrapList(const char* key, const std::vector<Item>& items) {
    std::string out;
    if (items.empty()) return out;
    out += '{';
    appendField(out, key, items, true);
    out += '}';
    return out;
}

}  // namespace

std::string numberResultJson(const std::vector<std::vector<NumberResult>>& images) {
    return wrapList("images", images);
}

std::string objectResultJson(const std::vector<std::vector<ObjectResult>>& images) {
    return wrapList("images", images);
}

std::string numberResultMemJson(const std::vector<std::vector<NumberResultMem>>& images) {
    return wrapList("numbers", images);
}

std::string trajectoryResultJson(const std::vector<TrajectoryResult>& trajectories) {
    return wrapList("trajectories", trajectories);
}

int copyJsonToBuffer(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size < 0 || static_cast<size_t>(size) < text.size() + 1) return OX_OUTJSONBUFFERSMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return OX_OK;
}

}  // namespace ORVEX2
