#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "Orvex2.h"
#include "openvino/DetectedObject.h"
#include "service/DataConfig.h"

namespace ORVEX2 {

class ObjectDetector;
class SymbolClassifier;
class DetectSymbols;
class EmergencyServices;
class PlateTemplates;

// An owned engine: a unique_ptr whose deleter is fixed where the engine is
// created (makeEngine), so the library object needs only the forward
// declarations above and frees its engines with itself.
template <class T>
using EnginePtr = std::unique_ptr<T, void (*)(T*)>;

template <class T, class... Args>
EnginePtr<T> makeEngine(Args&&... args) {
    return EnginePtr<T>(new T(std::forward<Args>(args)...), [](T* engine) { delete engine; });
}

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
    void setSettings(const Orvex2Setting& s);
    // Decodes one encoded image into the buffer.
    int addImage(const unsigned char* bytes, size_t count);
    // Runs process on the buffered batch and empties the buffer.
    int inference();
    // One recognition run over the images.
    int process(std::vector<cv::Mat> images);
    int setMemStream(int index);

    std::vector<std::vector<NumberResult>> getResults() const;
    std::vector<std::vector<ObjectResult>> getAddResults() const;
    // The texts that repeat in the selected memory stream, converted to the
    // current text form, one inner list per image.
    std::vector<std::vector<NumberResultMem>> getResultMem() const;

    // Appends a frame (texts in the internal form) to the selected memory stream
    // and trims the stream to the setting memoryNumberFrames.
    void addMemoryFrame(const MemoryFrame& frame);

private:
    void setUp(DataConfig config);
    // Converts every candidate text of results to the current text form.
    void convertResultTexts();

    // Engine hooks: creating, checking and configuring the network stages and
    // the template store.
    void createEngines(const DataConfig& config);
    void createTemplatesFromFile(const std::string& path);
    void createTemplatesFromText(const std::string& text);
    int engineStatus() const;
    bool templatesNotLoaded() const;
    void readSymbolInputSize();
    void applyDetectionThreshold(float threshold);

    EnginePtr<ObjectDetector> detector{nullptr, nullptr};
    EnginePtr<SymbolClassifier> classifier{nullptr, nullptr};
    EnginePtr<DetectSymbols> symbolDetector{nullptr, nullptr};
    EnginePtr<EmergencyServices> emergencyServices{nullptr, nullptr};
    Orvex2Setting settings;
    std::vector<std::vector<NumberResult>> results;
    std::vector<std::vector<ObjectResult>> addResults;
    std::vector<std::vector<DetectedObject>> emergencyResults;
    std::array<std::vector<MemoryFrame>, kMemoryStreams> memory;
    EnginePtr<PlateTemplates> plateTemplates{nullptr, nullptr};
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
