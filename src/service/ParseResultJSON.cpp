/*
 * Rebuilds plate and object records from the library's own result texts. Both parsers go through
 * readJsonText, which turns an exception from the reading into false; firstImageEntries finds the
 * list to read, and readNumbers or readObjects converts it entry by entry into the caller's
 * vector.
 */
#include "service/ParseResultJSON.h"

#include <stdexcept>

#include "service/JsonReading.h"

namespace ORVEX2 {

using nlohmann::json;

namespace {

// Stands for an absent "x" and is compared with the value read, so an entry that really holds
// -1000 looks the same.
const int kNoObjectX = -1000;

// The entries of the first image array, or nullptr when there are none.
const json* firstImageEntries(const json& document) {
    // A null document counts as no entries, while any other non-object is an error.
    if (document.is_null()) return nullptr;
    if (!document.is_object()) throw std::invalid_argument("top level is not an object");
    auto images = document.find("images");
    if (images == document.end()) return nullptr;
    if (!images->is_array()) throw std::invalid_argument("images is not an array");
    if (images->empty()) return nullptr;
    // Arrays of further images are neither read nor checked.
    const json& first = images->front();
    if (!first.is_array()) throw std::invalid_argument("image entries are not an array");
    return &first;
}

// Takes x from the caller because readObjects must look at it before it knows whether the entry is
// to be read.
cv::Rect readRect(const json& entry, int x) {
    return cv::Rect(x, requireInt(entry, "y"), requireInt(entry, "width"), requireInt(entry, "height"));
}

// The value under the key that the library writes, else under the older spelling.
int requireIntEither(const json& entry, const char* key, const char* otherKey) {
    // When both spellings are present the first wins; when neither is, requireInt throws for the
    // second.
    return requireInt(entry, entry.contains(key) ? key : otherKey);
}

bool readNumbers(const json& document, std::vector<NumberResult>& numbers) {
    const json* entries = firstImageEntries(document);
    if (!entries) return true;
    for (const json& entry : *entries) {
        NumberResult number;
        number.rect = readRect(entry, requireInt(entry, "x"));
        number.strings = requireStrings(entry, "strings");
        number.templates = requireStrings(entry, "templates");
        number.confidence = requireFloats(entry, "confidence");
        number.score = requireFloat(entry, "score");
        number.zones = requireStrings(entry, "zones");
        // Appended only after its last field was read, so a failing entry leaves no half-filled
        // record behind.
        numbers.push_back(std::move(number));
    }
    return true;
}

bool readObjects(const json& document, std::vector<ObjectResult>& objects) {
    const json* entries = firstImageEntries(document);
    if (!entries) return true;
    for (const json& entry : *entries) {
        int x = readInt(entry, "x", kNoObjectX);
        // Ends the whole list, not just this entry: later entries are not read, and the other keys
        // of this one may be absent.
        if (x == kNoObjectX) return true;
        ObjectResult object;
        object.rect = readRect(entry, x);
        object.score = requireFloat(entry, "score");
        object.indexNum = requireIntEither(entry, "imagenum", "indexNum");
        object.classId = requireIntEither(entry, "classid", "classId");
        objects.push_back(object);
    }
    return true;
}

}  // namespace

bool parseNumberResultJSON(const std::string& text, std::vector<NumberResult>& numbers) {
    return readJsonText(text, "[ORVEX2] JSON NumberResult parse error at byte ",
                        "[ORVEX2] JSON NumberResult parse unknown error ",
                        [&numbers](const json& document) { return readNumbers(document, numbers); });
}

bool parseObjectResultJSON(const std::string& text, std::vector<ObjectResult>& objects) {
    return readJsonText(text, "[ORVEX2] JSON ObjectResult parse error at byte ",
                        "[ORVEX2] JSON ObjectResult parse unknown error ",
                        [&objects](const json& document) { return readObjects(document, objects); });
}

}  // namespace ORVEX2
