#include "Orvex2.hpp"

#include <cstdint>
#include <cstdlib>

#include "imageprocess/ImageOperations.h"
#include "plate/Orvex2PlatePreprocess.h"
#include "templates/TextForms.h"

namespace ORVEX2 {

namespace {

constexpr int kFirstVehicleClass = 2;  // detector classes 2 to 5 are vehicles
constexpr int kLastVehicleClass = 5;
constexpr int kNotLinked = -1;  // indexNum of an object no plate is linked to

bool isVehicle(int classId) { return classId >= kFirstVehicleClass && classId <= kLastVehicleClass; }

// What the stages can read: a two-dimensional matrix of 8-bit pixels with three
// channels, holding at least one pixel. An empty matrix of that type, or one of
// more dimensions, would fail the detection stage for good.
bool isColourImage(const cv::Mat& image) {
    return !image.empty() && image.dims == 2 && image.depth() == CV_8U && image.channels() == 3;
}

// How far the plate lies from the centre of the vehicle: 0 when centred.
float centreDistance(const cv::Rect& plate, const cv::Rect& vehicle) {
    const int dx = std::abs((plate.x - vehicle.x) - ((vehicle.x + vehicle.width) - (plate.x + plate.width)));
    const int dy = std::abs((plate.y - vehicle.y) - ((vehicle.y + vehicle.height) - (plate.y + plate.height)));
    return static_cast<float>(dx) / static_cast<float>(vehicle.width) +
           static_cast<float>(dy) / static_cast<float>(vehicle.height);
}

}  // namespace

int Orvex2::process(std::vector<cv::Mat> images) {
    results.clear();
    addResults.clear();
    if (images.empty()) return OX_NOIMAGES;
    for (const cv::Mat& image : images)
        if (!isColourImage(image)) return OX_IMAGENOT8U;

    if (!detector) return OX_NEEDONLYBATCHSIZE1;  // an object without engines recognises nothing
    const std::vector<std::vector<DetectedObject>> detections = detector->detect(images);
    if (detections.empty()) return detector->getError();

    std::vector<std::vector<DetectedObject>> plateCandidates;
    for (const std::vector<DetectedObject>& image : detections) {
        plateCandidates.emplace_back();
        addResults.emplace_back();
        for (const DetectedObject& object : image) {
            if (object.label == kPlateClass)
                plateCandidates.back().push_back(object);
            else
                addResults.back().push_back({object.rect, object.prob, object.label, kNotLinked});
        }
    }

    if (emergencyServices && emergencyServices->getError() == OX_OK)
        emergencyResults = emergencyServices->process(images);

    // With the shipped factors (plateSizeFactorA 30, plateSizeFactorB 20) both sizes
    // are the symbol network's own input height and width.
    const int secondPlateSize = (symbolInputHeight * (plateSizeFactorA + 2)) / 32;
    const int plateWidth = (symbolInputWidth * (plateSizeFactorB - 4)) / 16;
    const PlatePreprocess preprocess(images, plateCandidates, settings.minPlateHeight, secondPlateSize, plateWidth,
                                     settings.minPlateWidth, false, settings.turnNumber);
    const std::vector<std::vector<cv::Mat>> plates = preprocess.getPlates();
    const std::vector<std::vector<int>> sources = preprocess.getPlateIndexes();

    symbolDetector->setParams(false, symbolDetectorParam);
    std::vector<DetectedSymbols> records = symbolDetector->detect(plates);
    filterSymbolCandidates(records);

    if (!records.empty()) {
        const auto classified = classifier->classify(plates, records);
        filterAndLink(createNumbers(plateCandidates, classified.first, classified.second, records, sources));
    }

    if (settings.mem) addMemoryFrame(results);
    convertResultTexts();
    return OX_OK;
}

void Orvex2::filterSymbolCandidates(std::vector<DetectedSymbols>& records) {
    for (DetectedSymbols& record : records) {
        std::vector<SymbolCand> kept;
        for (const SymbolCand& box : record.symbolsCand) (box.flag ? record.asideCands : kept).push_back(box);
        record.symbolsCand = std::move(kept);
    }
}

// The length is compared as the unsigned string length against the settings
// widened to 64 bits and taken as unsigned: a negative minimum drops every
// plate, a negative maximum bounds nothing.
bool Orvex2::admissibleLength(const std::string& text) const {
    const auto low = static_cast<uint64_t>(static_cast<int64_t>(settings.minSymbolsPlate));
    const auto high = static_cast<uint64_t>(static_cast<int64_t>(settings.maxSymbolsPlate));
    return text.size() >= low && text.size() <= high;
}

void Orvex2::filterAndLink(const std::vector<std::vector<NumberResult>>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<NumberResult> kept;
        for (const NumberResult& plate : texts[i]) {
            if (plate.strings.empty() || !admissibleLength(plate.strings[0])) continue;
            kept.push_back(plate);
            if (i < addResults.size()) linkToVehicle(plate, static_cast<int>(kept.size()) - 1, addResults[i]);
        }
        results.push_back(std::move(kept));
    }
}

// Among the not yet linked vehicles that contain the plate, the one in which it
// lies most nearly centred; the first of equals.
void Orvex2::linkToVehicle(const NumberResult& plate, int position, std::vector<ObjectResult>& objects) {
    ObjectResult* best = nullptr;
    float bestDistance = 0.0f;
    for (ObjectResult& object : objects) {
        if (object.indexNum != kNotLinked || !isVehicle(object.classId)) continue;
        const cv::Rect overlap = intersectRect(plate.rect, object.rect);
        if (overlap.width != plate.rect.width || overlap.height != plate.rect.height) continue;
        const float distance = centreDistance(plate.rect, object.rect);
        if (best == nullptr || distance < bestDistance) {
            best = &object;
            bestDistance = distance;
        }
    }
    if (best) best->indexNum = position;
}

void Orvex2::convertResultTexts() {
    for (std::vector<NumberResult>& image : results)
        for (NumberResult& plate : image)
            for (std::string& text : plate.strings) text = convertNumberString(text, settings.typeResultNumberStr);
}

}  // namespace ORVEX2
