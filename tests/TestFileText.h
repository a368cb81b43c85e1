#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace orvex2test {

// The whole content of a file; empty when it cannot be read.
inline std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace orvex2test
