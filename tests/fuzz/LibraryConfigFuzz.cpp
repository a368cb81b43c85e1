// libFuzzer target: the library configuration reader over random file texts.
// Any crash, sanitizer report or exception leaving the reader is a fault, and
// so is an accepted configuration outside the limits the reader promises.

#include <cstdlib>

#include "FuzzText.h"
#include "service/LoadDataConfig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_text::silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ORVEX2::DataConfig config = ORVEX2::readDataConfigText(fuzz_text::asText(data, size));
    if (!config.loaded) return 0;
    const auto batchLimit = [](int value) { return value >= 1 && value <= 128; };
    const bool withinLimits = batchLimit(config.maxBatchDetectionModel) &&
                              batchLimit(config.maxBatchClassificationModel) &&
                              batchLimit(config.maxBatchSymbolsDetectionModel) && config.inferenceThreads >= 1 &&
                              config.inferenceThreads <= 64;
    if (!withinLimits) std::abort();
    return 0;
}
