#include "Orvex2.hpp"

#include <algorithm>
#include <unordered_map>

#include "imageprocess/ImageDecoder.h"
#include "modelfile/ModelKey.h"
#include "templates/TextForms.h"

namespace ORVEX2 {

namespace {

// Working values of the recognition run.
const float kSymbolProbThreshold = 0.5f;  // a symbol's best probability must exceed it to be read
const int kSymbolDetectorParam = 23;      // smallest box count of the classic segmentation
const int kPlateSizeFactorA = 30;         // second plate size = symbol network input height
const int kPlateSizeFactorB = 20;         // plate crops as wide as the symbol network input

// status value of an object whose configured batch size is not 1.
const int kStatusBatchRefused = 2;

// Frames that may leave a memory stream when one frame is added.
const int kMaxFramesDropped = 2;

}  // namespace

Orvex2::Orvex2(DataConfig config) {
    setUp(config);
    createTemplatesFromFile(config.templatesfile);
}

Orvex2::Orvex2(DataConfig config, const std::string& templatesText) {
    setUp(config);
    createTemplatesFromText(templatesText);
}

// Members are declared in construction order, so they are freed in reverse:
// image buffer, template store, memory streams, results, settings, then the
// emergency component and the three stages.
Orvex2::~Orvex2() = default;

void Orvex2::setUp(DataConfig config) {
    config.modelKey = modelKeyWorkingValue;
    symbolProbThreshold = kSymbolProbThreshold;
    symbolDetectorParam = kSymbolDetectorParam;
    plateSizeFactorA = kPlateSizeFactorA;
    plateSizeFactorB = kPlateSizeFactorB;
    batchSize = config.batchSize;
    if (batchSize != 1) {
        status = kStatusBatchRefused;
        return;
    }
    createEngines(config);
}

int Orvex2::getStatus() {
    if (status == kStatusBatchRefused) return OX_NEEDONLYBATCHSIZE1;
    int engines = engineStatus();
    if (engines != OX_OK) return engines;
    if (templatesNotLoaded()) return OX_TEMPLATELOADFALSE;
    readSymbolInputSize();
    return OX_OK;
}

void Orvex2::setSettings(const Orvex2Setting& newSettings) {
    settings = newSettings;
    applyDetectionThreshold(newSettings.detectConfThresh);
}

int Orvex2::addImage(const unsigned char* bytes, size_t count) {
    if (static_cast<int>(imageBuffer.size()) >= batchSize) return OX_ADDIMGBUFFERFULL;
    cv::Mat image;
    const int decoded = ImageDecoder::decode(bytes, count, image);
    if (decoded != OX_OK) return decoded;
    imageBuffer.push_back(image);
    return OX_OK;
}

int Orvex2::inference() {
    if (static_cast<int>(imageBuffer.size()) != batchSize) return OX_ADDIMGNOTEQUALBATCH;
    std::vector<cv::Mat> images = imageBuffer;
    imageBuffer.clear();
    return process(images);
}

int Orvex2::setMemStream(int index) {
    if (index < 0 || index >= kMemoryStreams) return OX_MEMINDEXWRONGVALUE;
    memStreamIndex = index;
    return OX_OK;
}

std::vector<std::vector<NumberResult>> Orvex2::getResults() const { return results; }

std::vector<std::vector<ObjectResult>> Orvex2::getAddResults() const { return addResults; }

void Orvex2::addMemoryFrame(const MemoryFrame& frame) {
    std::vector<MemoryFrame>& stream = memory[memStreamIndex];
    stream.push_back(frame);
    // Normally one frame leaves for the one that came. After the setting was
    // lowered a second one leaves as well, so the stream shrinks by one frame per
    // run until it is back within the setting. A negative setting keeps nothing.
    const size_t limit = static_cast<size_t>(std::max(settings.memoryNumberFrames, 0));
    for (int removed = 0; removed < kMaxFramesDropped && stream.size() > limit; ++removed) stream.erase(stream.begin());
}

namespace {

// Counts of the texts of one image over the frames of a stream, in the order in
// which the texts were first read.
struct RepeatCount {
    std::vector<NumberResultMem> texts;
    std::vector<int> counts;
    std::unordered_map<std::string, size_t> index;

    void countFirst(const NumberResult& plate) {
        if (plate.strings.empty() || plate.strings[0].empty()) return;
        auto known = index.find(plate.strings[0]);
        if (known != index.end()) {
            ++counts[known->second];
            return;
        }
        index.emplace(plate.strings[0], texts.size());
        texts.push_back({plate.strings[0], plate.templates.empty() ? std::string() : plate.templates[0],
                         plate.zones.empty() ? std::string() : plate.zones[0]});
        counts.push_back(1);
    }

    // A second reading adds to a known text but never creates one.
    void countSecond(const NumberResult& plate) {
        if (plate.strings.size() < 2) return;
        auto known = index.find(plate.strings[1]);
        if (known != index.end()) ++counts[known->second];
    }
};

}  // namespace

std::vector<std::vector<NumberResultMem>> Orvex2::getResultMem() const {
    const std::vector<MemoryFrame>& stream = memory[memStreamIndex];
    auto oldestWithLists = std::find_if(stream.begin(), stream.end(),
                                        [](const MemoryFrame& frame) { return !frame.empty(); });
    if (oldestWithLists == stream.end()) return {};
    const size_t imageCount = oldestWithLists->size();

    std::vector<std::vector<NumberResultMem>> repeated;
    for (size_t i = 0; i < imageCount; ++i) {
        RepeatCount count;
        for (const MemoryFrame& frame : stream)
            if (i < frame.size())
                for (const NumberResult& plate : frame[i]) count.countFirst(plate);
        for (const MemoryFrame& frame : stream)
            if (i < frame.size())
                for (const NumberResult& plate : frame[i]) count.countSecond(plate);

        std::vector<NumberResultMem> image;
        for (size_t t = 0; t < count.texts.size(); ++t) {
            if (count.counts[t] < settings.memoryNumberRepeat) continue;
            NumberResultMem text = count.texts[t];
            text.numberString = convertNumberString(text.numberString, settings.typeResultNumberStr);
            image.push_back(std::move(text));
        }
        repeated.push_back(std::move(image));
    }
    return repeated;
}

}  // namespace ORVEX2
