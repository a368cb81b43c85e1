#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ORVEX2 {

// Shared reading rules of the library's JSON readers: strict parsing (no
// comments), numeric fields accept any JSON number and true/false, strings and
// arrays only their own JSON type. Every failure is one line on stderr.

// Parses text and hands the document to read. A syntax error writes
// parseErrorLine followed by the parser's byte position; any error that read
// raises writes unknownErrorLine. Returns what read returned, false on error.
bool readJsonText(const std::string& text, const char* parseErrorLine, const char* unknownErrorLine,
                  const std::function<bool(const nlohmann::json&)>& read);

// Numeric values: a JSON number or boolean, converted as a plain numeric
// conversion (fractions cut toward zero); values beyond the range of the
// target type are clamped first so the conversion stays defined. Other types
// throw.
int jsonToInt(const nlohmann::json& value);
float jsonToFloat(const nlohmann::json& value);

// Members of an object: the required forms throw when the key is absent, the
// others return fallback. A non-object document throws in both.
int requireInt(const nlohmann::json& object, const char* key);
float requireFloat(const nlohmann::json& object, const char* key);
int readInt(const nlohmann::json& object, const char* key, int fallback);
float readFloat(const nlohmann::json& object, const char* key, float fallback);
std::string readString(const nlohmann::json& object, const char* key, const std::string& fallback);
std::vector<std::string> requireStrings(const nlohmann::json& object, const char* key);
std::vector<float> requireFloats(const nlohmann::json& object, const char* key);

}  // namespace ORVEX2
