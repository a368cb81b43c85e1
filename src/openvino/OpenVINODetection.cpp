/*
 * Sets up the shared grid decoder for the six-class object network and loads its model, leaving
 * the decoding to decodeSlots.
 */
#include "openvino/OpenVINODetection.h"

namespace ORVEX2 {
namespace {

constexpr size_t batchSlots = 32;
// The threshold until the recognition settings set theirs.
constexpr float startingThreshold = 0.1f;

}  // namespace

OpenVINODetection::OpenVINODetection(const std::string& path, size_t maxBatch, const std::string& modelKey,
                                     int /*accuracyMode*/, int threads)
    : GridDetectionRunner(maxBatch, batchSlots, 640, 640, 6, startingThreshold) {
    // The check demands output rows of 6 + 5 = 11 floats, the row length that belongs to six
    // classes.
    load(path, modelKey, threads, ModelFileCheck::gridDetector(numClasses));
}

bool OpenVINODetection::postprocess() { return decodeSlots(); }

void OpenVINODetection::setConfThreshold(float threshold) { confThreshold = threshold; }

}  // namespace ORVEX2
