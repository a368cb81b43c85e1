#pragma once

#include <string>

namespace ORVEX2 {

// Reads the whole file at path into bytes. False, with bytes empty, when the file
// cannot be opened or cannot be read (a directory opens but gives no bytes).
bool readWholeFile(const std::string& path, std::string& bytes);

}  // namespace ORVEX2
