/*
 * Turns JSON text into typed values, with exceptions inside and a plain bool outside. readJsonText
 * parses the text and hands the document to the caller's read function, which picks its fields
 * with the require and read helpers. Those helpers throw on a wrong type or an absent required
 * key, and the exception unwinds through the read function back to readJsonText, which prints one
 * line and returns false. Called outside such a read function, the helpers throw straight at their
 * caller.
 */
#include "service/JsonReading.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>

namespace ORVEX2 {

using nlohmann::json;

bool readJsonText(const std::string& text, const char* parseErrorLine, const char* unknownErrorLine,
                  const std::function<bool(const json&)>& read) {
    try {
        json document;
        try {
            // The arguments after the text mean no parser callback, exceptions on, and comments
            // treated as syntax errors.
            document = json::parse(text, nullptr, true, false);
        } catch (const json::parse_error& e) {
            std::cerr << parseErrorLine << e.byte << std::endl;
            return false;
        }
        // Runs outside the inner try, so whatever read throws gets the unknown-error line and not
        // a byte position.
        return read(document);
    } catch (const std::exception&) {
        std::cerr << unknownErrorLine << std::endl;
        return false;
    }
}

namespace {

const json& numeric(const json& value) {
    if (!value.is_number() && !value.is_boolean()) throw std::invalid_argument("not a number");
    return value;
}

const json& member(const json& object, const char* key) {
    return object.at(key);  // throws for a non-object or an absent key
}

// Absent key -> nullptr; a non-object document throws like at() does.
const json* optionalMember(const json& object, const char* key) {
    if (!object.is_object()) throw std::invalid_argument("not an object");
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

int jsonToInt(const json& value) {
    numeric(value);
    // Numbers beyond the int range are clamped to it, whole numbers as well as
    // fractions: 4294967298 must not wrap around to 2.
    if (value.is_number_float()) {
        // The fraction is cut before the range test, and both happen in double, which holds
        // INT_MIN and INT_MAX exactly: 2.9 gives 2, -2.9 gives -2 and 1e12 gives INT_MAX.
        const double whole = std::trunc(value.get<double>());
        if (whole >= static_cast<double>(INT_MAX)) return INT_MAX;
        if (whole <= static_cast<double>(INT_MIN)) return INT_MIN;
        return static_cast<int>(whole);
    }
    // Must be tested before is_number_integer, which is true for unsigned values too; there, a
    // value above the int64 range would turn negative and be clamped to INT_MIN.
    if (value.is_number_unsigned()) return static_cast<int>(std::min<uint64_t>(value.get<uint64_t>(), INT_MAX));
    if (value.is_number_integer()) return static_cast<int>(std::clamp<int64_t>(value.get<int64_t>(), INT_MIN, INT_MAX));
    return value.get<int>();  // a boolean
}

float jsonToFloat(const json& value) {
    // the JSON library converts no boolean to a floating type itself
    const double number = numeric(value).is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
    // The clamp is done in double because casting a double outside the float range is undefined;
    // 1e300 gives FLT_MAX.
    return static_cast<float>(std::max(std::min(number, static_cast<double>(FLT_MAX)), -static_cast<double>(FLT_MAX)));
}

int requireInt(const json& object, const char* key) { return jsonToInt(member(object, key)); }

float requireFloat(const json& object, const char* key) { return jsonToFloat(member(object, key)); }

int readInt(const json& object, const char* key, int fallback) {
    // A key that is present with the value null is not absent: the fallback is not used and the
    // conversion throws.
    const json* value = optionalMember(object, key);
    return value ? jsonToInt(*value) : fallback;
}

float readFloat(const json& object, const char* key, float fallback) {
    const json* value = optionalMember(object, key);
    return value ? jsonToFloat(*value) : fallback;
}

std::string readString(const json& object, const char* key, const std::string& fallback) {
    const json* value = optionalMember(object, key);
    return value ? value->get<std::string>() : fallback;  // get throws for a non-string
}

std::vector<std::string> requireStrings(const json& object, const char* key) {
    return member(object, key).get<std::vector<std::string>>();  // array of strings only
}

std::vector<float> requireFloats(const json& object, const char* key) {
    const json& array = member(object, key);
    if (!array.is_array()) throw std::invalid_argument("not an array");
    std::vector<float> values;
    // One element of a wrong type throws, so the caller gets the whole list or none of it.
    for (const json& element : array) values.push_back(jsonToFloat(element));
    return values;
}

}  // namespace ORVEX2
