// Creation and checks of the network stages and the template store owned by the
// library object. The stages come with their own classes; until a stage is
// wired in here the object has none, and its creation reports the stage as not
// loaded.
#include "Orvex2.hpp"

namespace ORVEX2 {

// Creates, in this order and each from its own copy of config: detector
// (ObjectDetector with config and batchSize), classifier (SymbolClassifier),
// symbolDetector (DetectSymbols). A stage whose network does not load is still
// created and keeps its non-zero status.
void Orvex2::createEngines(const DataConfig& config) { (void)config; }

// plateTemplates from the template file (starts as not loaded).
void Orvex2::createTemplatesFromFile(const std::string& path) { (void)path; }

// plateTemplates from a template JSON text (starts as loaded).
void Orvex2::createTemplatesFromText(const std::string& text) { (void)text; }

// The first non-zero of the detector's error, the classifier's status and the
// symbol detector's status, else OX_OK.
int Orvex2::engineStatus() const { return OX_OPENVINOLOADERROR; }

// Whether the template store reports that it is not loaded.
bool Orvex2::templatesNotLoaded() const { return true; }

// symbolInputHeight and symbolInputWidth from the symbol detector's network.
void Orvex2::readSymbolInputSize() {}

// Hands the detection threshold to the detector.
void Orvex2::applyDetectionThreshold(float threshold) { (void)threshold; }

}  // namespace ORVEX2
