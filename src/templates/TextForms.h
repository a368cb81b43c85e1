#pragma once

#include <string>

#include "templates/SymbolCodeMaps.h"

namespace ORVEX2 {

// Turns an internal plate text into the text form chosen by
// Orvex2Setting::typeResultNumberStr: 0 codes ("&0411"), 1 UTF-8, 3 Latin with
// "?", any other value Windows-1251. The input is not changed.
std::string convertNumberString(const std::string& text, int form);

std::string toCodeString(const std::string& text);
// At most 255 bytes: the walk stops once the output has reached 254 bytes.
std::string toUtf8String(const std::string& text);
std::string to1251String(const std::string& text);
std::string toLatinString(const std::string& text);

}  // namespace ORVEX2
