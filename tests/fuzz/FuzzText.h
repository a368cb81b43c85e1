#pragma once

// Helpers shared by the fuzz targets over the library's text readers.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

namespace fuzz_text {

// Swallows the readers' refusal lines; sanitizer reports go to the standard
// error file directly and are kept.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

inline void silenceStandardError() {
    static NullBuffer null;
    std::cerr.rdbuf(&null);
}

inline std::string asText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz_text
