/*
 * Checks each slot's network output for size, then decodes it into that slot's boxes, scaled by
 * the slot's own source columns and rows.
 */
#include "openvino/GridDetectionRunner.h"

#include <iostream>
#include <stdexcept>

#include "detection/DetectionDecoder.h"

namespace ORVEX2 {

GridDetectionRunner::GridDetectionRunner(size_t maxBatch, size_t slots, int inputWidth, int inputHeight, int numClasses,
                                         float confThreshold)
    : NetworkRunner<DetectedObject>(maxBatch, slots, 3, inputWidth, inputHeight),
      numClasses(numClasses),
      confThreshold(confThreshold) {}

bool GridDetectionRunner::decodeSlots() {
    try {
        // One row of numClasses + kGridRowHead values for each grid cell, the same for all slots.
        const size_t needed = gridCellCount(inputHeight, inputWidth) * static_cast<size_t>(numClasses + kGridRowHead);
        for (size_t i = 0; i < maxBatch; ++i) {
            const SessionOutput output = slotOutput(i);
            // decodeOutputs receives a bare pointer without a count, so the size must be checked
            // before the call.
            if (output.count < needed) {
                throw std::runtime_error("the network output holds " + std::to_string(output.count) +
                                         " values, the detection grid needs " + std::to_string(needed));
            }
            decodeOutputs(output.data, results[i], origCols[i], origRows[i], inputHeight, inputWidth, confThreshold,
                          numClasses);
        }
    } catch (const std::exception& e) {
        // A failure ends the loop: earlier slots keep their newly decoded results, later ones are
        // not decoded.
        std::cerr << e.what() << std::endl;
        return false;
    }
    return true;
}

}  // namespace ORVEX2
