#pragma once

#include <string>

#include "openvino/NetworkRunner.h"

namespace ORVEX2 {

// Runner of the symbol-classification network: one 28 x 28 grey symbol image per
// batch, 37 scores (one per symbol of the alphabet) per image.
class OpenVINOClassification : public NetworkRunner<float> {
public:
    // accuracyMode (the configuration's mode) is not handed on: both runtimes compute
    // in 32-bit float. threads: how many threads run the network.
    OpenVINOClassification(const std::string& path, size_t maxBatch, const std::string& modelKey, int accuracyMode,
                           int threads);

    // The image count is not needed: slot 0 takes the first 37 output values.
    bool postprocess(int imageCount);
    int getBatch() const { return 1; }
};

}  // namespace ORVEX2
