#pragma once

#include <string>

#include "openvino/GridDetectionRunner.h"

namespace ORVEX2 {

// Runner of the symbol-detection network: one plate canvas per batch, boxes of its
// 14 classes (the symbol detector maps them).
class OpenVINOSymbolsDetection : public GridDetectionRunner {
public:
    // accuracyMode (the configuration's mode) is not handed on: both runtimes compute
    // in 32-bit float. threads: how many threads run the network.
    OpenVINOSymbolsDetection(const std::string& path, size_t maxBatch, const std::string& modelKey, int accuracyMode,
                             int threads);

    // The image count is not needed: every slot in use is decoded.
    bool postprocess(int imageCount);
    int getBatch() const { return 1; }
};

}  // namespace ORVEX2
