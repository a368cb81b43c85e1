#pragma once

#include "openvino/DetectedObject.h"
#include "openvino/NetworkRunner.h"

namespace ORVEX2 {

// A runner of an anchor-free grid detector over colour images: decodes each slot's
// output into boxes in pixels of that slot's source image.
class GridDetectionRunner : public NetworkRunner<DetectedObject> {
protected:
    GridDetectionRunner(size_t maxBatch, size_t slots, int inputWidth, int inputHeight, int numClasses,
                        float confThreshold);
    ~GridDetectionRunner() = default;

    // Decodes every slot; false (with the reason on the standard error stream) when
    // the output does not hold a row for every grid cell.
    bool decodeSlots();

    int numClasses;
    float confThreshold;
};

}  // namespace ORVEX2
