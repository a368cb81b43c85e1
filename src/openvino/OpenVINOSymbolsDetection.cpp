/*
 * Sets up the shared grid decoder for one plate canvas per batch and loads its model.
 */
#include "openvino/OpenVINOSymbolsDetection.h"

namespace ORVEX2 {

OpenVINOSymbolsDetection::OpenVINOSymbolsDetection(const std::string& path, size_t maxBatch,
                                                   const std::string& modelKey, int /*accuracyMode*/, int threads)
    : GridDetectionRunner(maxBatch, 1, 320, 320, 14, 0.3f) {
    // With 14 classes the check demands output rows of 14 + 5 = 19 floats.
    load(path, modelKey, threads, ModelFileCheck::gridDetector(numClasses));
}

bool OpenVINOSymbolsDetection::postprocess(int) { return decodeSlots(); }

}  // namespace ORVEX2
