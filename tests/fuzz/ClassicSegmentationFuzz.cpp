// libFuzzer target: the classic symbol segmentation over random plate crops,
// and its box steps over random box lists on random images. Any crash, sanitizer
// report or read outside a list or an image is a fault.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "symbols/Orvex2DetectSymbols.h"
#include "symbols/SegmentationHelpers.h"

using namespace ORVEX2;

namespace {

// Reads the fuzzer's bytes in order; past the end it gives zeros.
class Bytes {
public:
    // Keeps the pointer without copying, so the fuzzer's buffer must outlive this object.
    Bytes(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t next() { return position < size ? data[position++] : 0; }
    // Gives -64 to 191; a coordinate read past the end of the input is -64.
    int signedSmall() { return static_cast<int>(next()) - 64; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// Gives 1 to 96 rows and 1 to 255 columns, never an empty image: byte 96 wraps round to 1 row.
// Exhausted input gives one black pixel.
cv::Mat randomImage(Bytes& bytes, int type) {
    const int rows = 1 + bytes.next() % 96;
    const int cols = 1 + bytes.next() % 255;
    cv::Mat image(rows, cols, type);
    // A newly allocated cv::Mat is continuous, so its bytes can be filled as one flat run.
    for (size_t i = 0; i < image.total() * image.elemSize(); ++i) {
        image.data[i] = bytes.next();
    }
    return image;
}

// Returns 0 to 11 boxes that are not clipped to any image: x runs from -64 to 191 and a width can
// reach 64, so boxes may lie partly or wholly outside.
std::vector<SymbolCand> randomBoxes(Bytes& bytes) {
    std::vector<SymbolCand> boxes;
    const int count = bytes.next() % 12;
    for (int k = 0; k < count; ++k) {
        const int x = bytes.signedSmall();
        const int y = bytes.signedSmall();
        SymbolCand box = makeBox({x, y, 1 + bytes.next() % 64, 1 + bytes.next() % 64});
        // Evaluated left to right: byte 7 gives 3 and then 60, so the keys are 0, 20, 40 or 60.
        box.lineKey = bytes.next() % 4 * 20;
        box.addedMark = bytes.next() % 2 ? 1.0f : 0.0f;
        boxes.push_back(box);
    }
    sortByX(boxes);
    return boxes;
}

void segmentCrop(Bytes& bytes) {
    // Built once per process, so any state it holds passes from one input to the next.
    static DetectSymbols symbols{DataConfig()};
    symbols.setParams(false, 0);
    symbols.detect({{randomImage(bytes, CV_8UC3)}});
    symbols.detectClassic(0);
}

// mH and mW come from the input and not from the boxes, so they may not fit them. One list goes
// through the steps in turn, each taking what the one before left.
void runSteps(Bytes& bytes) {
    const cv::Mat gray = randomImage(bytes, CV_8UC1);
    const cv::Mat m7 = adaptiveMask(gray, gray.cols < 20 ? 11 : 15, 7);
    const cv::Mat profile = DetectSymbols::columnProfile(gray, adaptiveMask(gray, 15, 0));
    const float mH = static_cast<float>(bytes.next() % 40);
    const float mW = static_cast<float>(bytes.next() % 30);
    std::vector<SymbolCand> boxes = randomBoxes(bytes);
    const std::vector<SymbolCand> wide = randomBoxes(bytes);
    DetectSymbols::assignLines(boxes);
    DetectSymbols::isLightOnDark(boxes, gray);
    DetectSymbols::splitWideBox(mH, m7, wide, boxes);
    // Only this step is skipped for an empty list; the others are called whatever it holds.
    if (!boxes.empty()) {
        DetectSymbols::addMissedSymbols(gray, m7, boxes, 0.3f, mW, 15);
    }
    DetectSymbols::removeLineOverlaps(boxes, 0.2, bytes.next() % 2 == 1);
    DetectSymbols::insertWideBoxes(mW, m7, boxes, wide);
    DetectSymbols::filterByProjection(mH, boxes, profile, gray.rows, m7);
    DetectSymbols::checkFirstHeight(mH, boxes);
    DetectSymbols::checkFirstBrightness(mW, mH, gray, boxes);
    DetectSymbols::checkLineEnds(mH, boxes);
    DetectSymbols::checkEndSymbols(mW, gray, boxes);
    DetectSymbols::fillMiddleGaps(m7, boxes);
    DetectSymbols::mergeNarrowPairs(mW, boxes);
    DetectSymbols::mergeFirstNarrowPair(mW, gray, boxes, 15);
    DetectSymbols::fillGapsFromList(gray, wide, mW, boxes);
    DetectSymbols::alignShortBottoms(boxes);
    DetectSymbols::removeTallOutliers(boxes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes(data, size);
    // The parity of the first byte picks the path. Empty input reads as 0, which is even, and
    // segments a crop of one black pixel.
    if (bytes.next() % 2 == 0) {
        segmentCrop(bytes);
    } else {
        runSteps(bytes);
    }
    return 0;
}
