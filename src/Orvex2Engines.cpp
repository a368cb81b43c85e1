// Creation and checks of the network stages, the emergency component and the
// template store owned by the library object.
#include "Orvex2.hpp"

namespace ORVEX2 {

// Creates, in this order and each from its own copy of config: detector,
// classifier, symbolDetector. A stage whose network does not load is still
// created and keeps its non-zero status.
void Orvex2::createEngines(const DataConfig& config) {
    detector = std::make_unique<ObjectDetector>(config, batchSize);
    classifier = std::make_unique<SymbolClassifier>(config);
    symbolDetector = std::make_unique<DetectSymbols>(config);
}

// The file constructor starts as not loaded; a good read clears the mark.
void Orvex2::createTemplatesFromFile(const std::string& path) {
    plateTemplates = std::make_unique<PlateTemplates>(path);
}

// An empty text counts as loaded (no templates); any other text only when it
// is read completely, as a file is.
void Orvex2::createTemplatesFromText(const std::string& text) {
    plateTemplates = std::make_unique<PlateTemplates>(templatesFromText, text);
}

int Orvex2::engineStatus() const {
    if (!detector || !classifier || !symbolDetector) return OX_OPENVINOLOADERROR;
    if (detector->getError() != OX_OK) return detector->getError();
    if (classifier->getStatus() != OX_OK) return classifier->getStatus();
    return symbolDetector->getStatus();
}

bool Orvex2::templatesNotLoaded() const { return !plateTemplates || plateTemplates->getNotLoaded(); }

void Orvex2::readSymbolInputSize() {
    symbolInputHeight = symbolDetector->getInputHeight();
    symbolInputWidth = symbolDetector->getInputWidth();
}

void Orvex2::applyDetectionThreshold(float threshold) {
    if (detector) detector->setConfThreshold(threshold);
}

int Orvex2::initEmergencyServices(const char* path, int type) {
    emergencyServices = std::make_unique<EmergencyServices>(path, type);
    return emergencyServices->getError();
}

}  // namespace ORVEX2
