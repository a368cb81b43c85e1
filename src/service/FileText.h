#pragma once

#include <string>

namespace ORVEX2 {

// Reads the whole file at path into text. False, with text empty, when the file
// cannot be opened or cannot be read (a directory opens but does not read).
bool readFileText(const std::string& path, std::string& text);

}  // namespace ORVEX2
