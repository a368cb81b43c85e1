/*
 * Turns recognition and tracking results into compact JSON text and copies finished text into a
 * caller's buffer. Small writers append to one shared string and nest: a list wrapper opens the
 * outer object, the array writer sets brackets and commas, and an entry writer fills in one
 * record. The public builders choose the outer key, the entry writer and whether entries are
 * grouped by image. copyJsonToBuffer is a separate last step and holds the size check.
 */
#include "ResultJson.h"

#include <charconv>
#include <cstring>

namespace ORVEX2 {
namespace {

// Integers of any width in plain decimal.
template <typename Int>
void appendInt(std::string& out, Int value) {
    out += std::to_string(value);
}

// Six digits after the decimal point, exactly as printf's "%f" in the C locale,
// independent of the locale that the host program has set.
void appendFloat(std::string& out, float value) {
    // Ample room: the largest float has 39 digits before the point, so with sign, point and six
    // decimals it takes 47 characters.
    char text[400];
    auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                                std::chars_format::fixed, 6);
    // to_chars writes no terminator, so the end of the number comes from result.ptr.
    out.append(text, result.ptr);
}

void appendString(std::string& out, const std::string& value) {
    out += '"';
    out += value;
    out += '"';
}

// For the first member of an object, as it writes no comma; later members go through
// appendNextKey.
void appendKey(std::string& out, const char* key) {
    appendString(out, key);
    out += ':';
}

// Puts the comma before the key, so it must follow a complete member; straight after an opening
// brace it would give "{,".
void appendNextKey(std::string& out, const char* key) {
    out += ',';
    appendKey(out, key);
}

// "[" item "," item ... "]", each item written by writeItem.
template <typename Item, typename WriteItem>
void appendArray(std::string& out, const std::vector<Item>& items, WriteItem writeItem) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        // The comma precedes every item but the first, so an empty list gives "[]" and no comma
        // trails.
        if (i > 0) out += ',';
        writeItem(out, items[i]);
    }
    out += ']';
}

void appendStrings(std::string& out, const std::vector<std::string>& values) {
    appendArray(out, values, appendString);
}

// Writes four members without braces and without a leading comma, so it has to come first inside
// an object that the caller opens and closes.
void appendRect(std::string& out, const cv::Rect& rect) {
    appendKey(out, "x");
    appendInt(out, rect.x);
    appendNextKey(out, "y");
    appendInt(out, rect.y);
    appendNextKey(out, "width");
    appendInt(out, rect.width);
    appendNextKey(out, "height");
    appendInt(out, rect.height);
}

void appendNumber(std::string& out, const NumberResult& number) {
    out += '{';
    appendRect(out, number.rect);
    appendNextKey(out, "strings");
    appendStrings(out, number.strings);
    appendNextKey(out, "templates");
    appendStrings(out, number.templates);
    appendNextKey(out, "zones");
    appendStrings(out, number.zones);
    appendNextKey(out, "confidence");
    // One number per entry, in the order of the vector: 0.5 and 0.25 become [0.500000,0.250000].
    appendArray(out, number.confidence, appendFloat);
    appendNextKey(out, "score");
    appendFloat(out, number.score);
    out += '}';
}

void appendObject(std::string& out, const ObjectResult& object) {
    out += '{';
    appendRect(out, object.rect);
    appendNextKey(out, "score");
    appendFloat(out, object.score);
    appendNextKey(out, "classid");
    appendInt(out, object.classId);
    appendNextKey(out, "imagenum");
    // The value is the position of the linked plate among the kept plates of the same image, or -1
    // when no plate is linked, as Orvex2::linkToVehicle sets it.
    appendInt(out, object.indexNum);
    out += '}';
}

void appendNumberMem(std::string& out, const NumberResultMem& number) {
    out += '{';
    appendKey(out, "string");
    appendString(out, number.numberString);
    appendNextKey(out, "template");
    appendString(out, number.numberTemplate);
    appendNextKey(out, "zone");
    appendString(out, number.numberZone);
    out += '}';
}

// A point is a bare array without keys, so readers depend on the order x, y, weight, time.
void appendPoint(std::string& out, const PointTrajectory& point) {
    out += '[' + std::to_string(point.point.x) + ',' + std::to_string(point.point.y) + ',' +
           std::to_string(point.weight) + ',' + std::to_string(point.time) + ']';
}

void appendTrajectory(std::string& out, const TrajectoryResult& trajectory) {
    out += '{';
    appendKey(out, "points");
    appendArray(out, trajectory.points, appendPoint);
    appendNextKey(out, "strNumber");
    appendString(out, trajectory.strNumber);
    appendNextKey(out, "templateNumber");
    appendString(out, trajectory.templateNumber);
    appendNextKey(out, "zone");
    appendString(out, trajectory.zone);
    appendNextKey(out, "weights");
    appendInt(out, trajectory.weights);
    appendNextKey(out, "ID");
    appendInt(out, trajectory.ID);
    out += '}';
}

// {"key":[...]} over a list whose items writeItem writes; empty list, empty text.
template <typename Item, typename WriteItem>
std::string wrapList(const char* key, const std::vector<Item>& items, WriteItem writeItem) {
    std::string out;
    // Only an empty outer list gives empty text. One image without entries still gives
    // {"images":[[]]}, which keeps inner arrays aligned with the image positions.
    if (items.empty()) return out;
    out += '{';
    appendKey(out, key);
    appendArray(out, items, writeItem);
    out += '}';
    return out;
}

// One inner array per image, each entry written by writeEntry.
template <typename Entry, typename WriteEntry>
std::string wrapImages(const char* key, const std::vector<std::vector<Entry>>& images,
                       WriteEntry writeEntry) {
    // The lambda holds writeEntry by reference, which is enough because wrapList calls it before
    // returning and does not store it.
    return wrapList(key, images, [&](std::string& out, const std::vector<Entry>& entries) {
        appendArray(out, entries, writeEntry);
    });
}

}  // namespace

std::string numberResultJson(const std::vector<std::vector<NumberResult>>& images) {
    return wrapImages("images", images, appendNumber);
}

std::string objectResultJson(const std::vector<std::vector<ObjectResult>>& images) {
    return wrapImages("images", images, appendObject);
}

std::string numberResultMemJson(const std::vector<std::vector<NumberResultMem>>& images) {
    return wrapImages("numbers", images, appendNumberMem);
}

// Trajectories form one flat list, not one list per image.
std::string trajectoryResultJson(const std::vector<TrajectoryResult>& trajectories) {
    return wrapList("trajectories", trajectories, appendTrajectory);
}

int copyJsonToBuffer(const std::string& text, char* buffer, int size) {
    // The negative test must come first: cast to size_t, -1 would become a huge size and pass. The
    // extra 1 is the terminator, so a text of 10 characters needs size 11. When the size is too
    // small, nothing is written.
    if (size < 0 || static_cast<size_t>(size) < text.size() + 1) return OX_OUTJSONBUFFERSMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return OX_OK;
}

}  // namespace ORVEX2
