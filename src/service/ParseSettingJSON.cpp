/*
 * Lays the values of a JSON text over an existing settings record. readSetting works on a copy and
 * assigns it back after the last read, so an exception on the way, which readJsonText turns into
 * false, leaves the caller's record as it was.
 */
#include "service/ParseSettingJSON.h"

#include "service/JsonReading.h"

namespace ORVEX2 {

namespace {

bool readSetting(const nlohmann::json& document, Orvex2Setting& setting) {
    Orvex2Setting read = setting;
    read.detectConfThresh = readFloat(document, "detectConfThresh", read.detectConfThresh);
    read.minPlateHeight = readInt(document, "minPlateHeight", read.minPlateHeight);
    read.minPlateWidth = readInt(document, "minPlateWidth", read.minPlateWidth);
    read.memoryNumberFrames = readInt(document, "memoryNumberFrames", read.memoryNumberFrames);
    read.memoryNumberRepeat = readInt(document, "memoryNumberRepeat", read.memoryNumberRepeat);
    read.minSymbolsPlate = readInt(document, "minSymbolsPlate", read.minSymbolsPlate);
    read.maxSymbolsPlate = readInt(document, "maxSymbolsPlate", read.maxSymbolsPlate);
    // The fallback is 0 and not the current value, so an absent key switches the option off. 1 and
    // true switch it on, and 2 gives false.
    read.mem = readInt(document, "mem", 0) == 1;
    read.expandedResult = readInt(document, "expandedResult", 0) == 1;
    // Replaces the former list instead of adding to it; an empty array gives an empty list.
    read.templateCountries = requireStrings(document, "templateCountries");
    read.typeResultNumberStr = readInt(document, "typeResultNumberStr", read.typeResultNumberStr);
    setting = read;
    return true;
}

}  // namespace

bool parseSettingJSON(const std::string& text, Orvex2Setting& setting) {
    return readJsonText(text, "[ORVEX2] JSON Orvex2Setting parse error at byte ",
                        "[ORVEX2] JSON Orvex2Setting parse unknown error ",
                        [&setting](const nlohmann::json& document) { return readSetting(document, setting); });
}

}  // namespace ORVEX2
