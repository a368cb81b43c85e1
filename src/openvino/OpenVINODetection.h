#pragma once

#include <string>

#include "openvino/GridDetectionRunner.h"

namespace ORVEX2 {

// Runner of the object-detection network: up to 32 colour images per batch, boxes of
// the six object classes (0 plate, 1 person, 2 car, 3 motorcycle, 4 bus, 5 truck).
class OpenVINODetection : public GridDetectionRunner {
public:
    // accuracyMode (the configuration's mode) is not handed on: both runtimes compute
    // in 32-bit float. threads: how many threads run the network.
    OpenVINODetection(const std::string& path, size_t maxBatch, const std::string& modelKey, int accuracyMode,
                      int threads);

    bool postprocess();
    void setConfThreshold(float threshold);
};

}  // namespace ORVEX2
