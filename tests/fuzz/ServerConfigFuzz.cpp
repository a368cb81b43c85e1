// libFuzzer target: the server configuration reader over random file texts.
// Any crash, sanitizer report or exception leaving the reader is a fault, and
// so is an accepted configuration outside the limits the reader promises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>

#include "ConfigServer.h"

namespace {

// Swallows the reader's refusal lines; sanitizer reports go to the standard
// error file directly and are kept.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static NullBuffer null;
    std::cerr.rdbuf(&null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConfigSetting res;
    if (!parseConfig(std::string(reinterpret_cast<const char*>(data), size), res)) return 0;
    const bool withinLimits = res.versionKDS == versionConfig && res.maxImagesInQueue <= maxImages &&
                              res.gpuObjects >= 1 && res.gpuObjects <= unsigned(maxGPUObjects);
    if (!withinLimits) std::abort();
    return 0;
}
