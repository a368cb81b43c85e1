// libFuzzer target: the server configuration reader over random file texts.
// Any crash, sanitizer report or exception leaving the reader is a fault, and
// so is an accepted configuration outside the limits the reader promises.

#include <cstdlib>

#include "ConfigServer.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_text::silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConfigSetting res;
    if (!parseConfig(fuzz_text::asText(data, size), res)) return 0;
    const bool withinLimits = res.versionKDS == versionConfig && res.maxImagesInQueue <= maxImages &&
                              res.gpuObjects >= 1 && res.gpuObjects <= unsigned(maxGPUObjects);
    if (!withinLimits) std::abort();
    return 0;
}
