#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "Orvex2.h"
#include "detection/EmergencyServices.h"
#include "detection/ObjectDetector.h"
#include "openvino/DetectedObject.h"
#include "service/DataConfig.h"
#include "symbols/ClassInfo.h"
#include "symbols/DetectedSymbols.h"
#include "symbols/Orvex2DetectSymbols.h"
#include "symbols/SymbolClassifier.h"
#include "templates/PlateTemplates.h"

namespace ORVEX2 {

// The library object behind an Orvex2Object: owns the network stages and the
// plate-template store, holds the settings, the image buffer, the results of
// the last run and 100 memory streams of earlier runs. Not locked: one thread
// at a time.
class Orvex2 {
public:
    // The plate results of one run, one inner list per image (none when the run
    // cut out no plate); the unit of a memory stream.
    using MemoryFrame = std::vector<std::vector<NumberResult>>;
    static const int kMemoryStreams = 100;

    // Templates from the file named by config.templatesfile.
    explicit Orvex2(DataConfig config);
    // Templates from a JSON text.
    Orvex2(DataConfig config, const std::string& templatesText);
    ~Orvex2();
    Orvex2(const Orvex2&) = delete;
    Orvex2& operator=(const Orvex2&) = delete;

    // Construction status as a result code; called once, right after construction.
    int getStatus();
    void setSettings(const Orvex2Setting& newSettings);
    // Decodes one encoded image into the buffer.
    int addImage(const unsigned char* bytes, size_t count);
    // Runs process on the buffered batch and empties the buffer.
    int inference();
    // One recognition run over the images.
    int process(std::vector<cv::Mat> images);
    int setMemStream(int index);
    // Installs a new emergency component in place of the previous one; its error code.
    int initEmergencyServices(const char* path, int type);

    std::vector<std::vector<NumberResult>> getResults() const;
    std::vector<std::vector<ObjectResult>> getAddResults() const;
    // The texts that repeat in the selected memory stream, converted to the
    // current text form, one inner list per image.
    std::vector<std::vector<NumberResultMem>> getResultMem() const;

    // Appends a frame (texts in the internal form) to the selected memory stream
    // and trims the stream to the setting memoryNumberFrames.
    void addMemoryFrame(const MemoryFrame& frame);

    // Moves the flagged symbol boxes of every record from symbolsCand to asideCands.
    static void filterSymbolCandidates(std::vector<DetectedSymbols>& records);

    // Plate texts of one run: one entry per plate candidate of every image, the
    // entries of plates without a text left empty.
    std::vector<std::vector<NumberResult>> createNumbers(const std::vector<std::vector<DetectedObject>>& plates,
                                                         const std::vector<ClassInfo>& symbols,
                                                         const std::vector<std::vector<float>>& scores,
                                                         const std::vector<DetectedSymbols>& records,
                                                         const std::vector<std::vector<int>>& sources) const;
    // The candidate texts, templates, zones and confidences of one plate; rect
    // and score are left to the caller.
    NumberResult createNumberResult(int firstSymbol, const std::string& number, const std::string& numberB,
                                    const std::vector<ClassInfo>& symbols,
                                    const std::vector<std::vector<float>>& scores,
                                    const std::vector<size_t>& symbolPositions,
                                    const std::vector<std::vector<size_t>>& indexesPlate,
                                    const std::vector<DetectedSymbols>& records) const;

    // Links a kept plate (at position in its image's kept list) to the not yet
    // linked vehicle of objects in which it lies most nearly centred.
    static void linkToVehicle(const NumberResult& plate, int position, std::vector<ObjectResult>& objects);

private:
    void setUp(DataConfig config);
    // Converts every candidate text of results to the current text form.
    void convertResultTexts();
    // Keeps the texts of admissible length and links each kept plate to the
    // vehicle it lies most nearly centred in.
    void filterAndLink(const std::vector<std::vector<NumberResult>>& texts);
    bool admissibleLength(const std::string& text) const;

    // Engine hooks: creating, checking and configuring the network stages and
    // the template store.
    void createEngines(const DataConfig& config);
    void createTemplatesFromFile(const std::string& path);
    void createTemplatesFromText(const std::string& text);
    int engineStatus() const;
    bool templatesNotLoaded() const;
    void readSymbolInputSize();
    void applyDetectionThreshold(float threshold);

    std::unique_ptr<ObjectDetector> detector;
    std::unique_ptr<SymbolClassifier> classifier;
    std::unique_ptr<DetectSymbols> symbolDetector;
    std::unique_ptr<EmergencyServices> emergencyServices;
    Orvex2Setting settings;
    std::vector<std::vector<NumberResult>> results;
    std::vector<std::vector<ObjectResult>> addResults;
    std::vector<std::vector<DetectedObject>> emergencyResults;
    std::array<std::vector<MemoryFrame>, kMemoryStreams> memory;
    std::unique_ptr<PlateTemplates> plateTemplates;
    float symbolProbThreshold = 0.0f;
    int memStreamIndex = 0;
    int symbolDetectorParam = 0;
    int plateSizeFactorA = 0;
    int plateSizeFactorB = 0;
    int status = 0;
    std::vector<cv::Mat> imageBuffer;
    int batchSize = 0;
    int symbolInputHeight = 0;
    int symbolInputWidth = 0;
};

}  // namespace ORVEX2
