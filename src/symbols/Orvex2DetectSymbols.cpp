#include "symbols/Orvex2DetectSymbols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "Orvex2Errors.h"
#include "symbols/SegmentationHelpers.h"
#include "openvino/DetectedObject.h"
#include "openvino/OpenVINOSymbolsDetection.h"

namespace ORVEX2 {

namespace {

constexpr int kMinSymbolSide = 5;

// Network class index -> class of the symbol detector.
constexpr int kClassOfIndex[] = {0, 1, 10, 11, 12, 13, 2, 3, 4, 5, 6, 7, 8, 9};

constexpr int kSymbolClass = 0;
constexpr int kBlockClass = 1;
constexpr int kAsideSymbolClass = 3;
constexpr int kOtherFeatureClass = 4;

// Area-weighted running mean of region means.
struct WeightedMean {
    float mean = 0.0f;
    int area = 0;

    void add(const cv::Mat& gray, const cv::Rect& rect) {
        const cv::Rect region = clipRegion(gray, rect);
        if (region.empty()) {
            return;
        }
        const int a = region.width * region.height;
        const double m = cv::mean(gray(region))[0];
        const float weighted = static_cast<float>(area) * mean;
        mean = static_cast<float>(a * m + weighted) / static_cast<float>(area + a);
        area += a;
    }
};

// Moves a block or feature box from canvas to crop rows, cuts it to the crop
// and drops it when less than 5 pixels remain on a side.
template <typename Box>
void correctBoxes(std::vector<Box>& boxes, int pad, cv::Size size) {
    for (Box& box : boxes) {
        box.y -= pad;
        if (box.x < 0) {
            box.w += box.x;
            box.x = 0;
        }
        if (box.y < 0) {
            box.h += box.y;
            box.y = 0;
        }
        if (box.x + box.w > size.width) {
            box.w = size.width - box.x;
        }
        if (box.y + box.h > size.height) {
            box.h = size.height - box.y;
        }
    }
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [](const Box& box) {
                                   return box.h < kMinSymbolSide || box.w < kMinSymbolSide;
                               }),
                boxes.end());
}

SymbolCand symbolFromDetection(const DetectedObject& object, int classId) {
    SymbolCand box = makeBox(object.rect);
    box.score = object.prob;
    box.flag = classId == kAsideSymbolClass ? 1 : 0;
    return box;
}

}  // namespace

DetectSymbols::DetectSymbols(DataConfig config) {
    model = std::make_unique<OpenVINOSymbolsDetection>(
        config.symbolsdetectmodelpath, static_cast<size_t>(batch), config.modelKey, config.mode,
        config.inferenceThreads);
    if (model->getError() != 0) {
        status = OX_OPENVINOLOADERROR;
    }
}

DetectSymbols::~DetectSymbols() = default;

int DetectSymbols::getStatus() const { return status; }

void DetectSymbols::setParams(bool /*useThreads*/, int segmentParamValue) {
    // The classic segmentation runs both polarities on the calling thread.
    useThreads = false;
    segmentParam = segmentParamValue;
}

int DetectSymbols::getInputHeight() const { return model->getInputHeight(); }

int DetectSymbols::getInputWidth() const { return model->getInputWidth(); }

const std::vector<DetectedSymbols>& DetectSymbols::getResults() const { return results; }

std::vector<DetectedSymbols> DetectSymbols::detect(
    const std::vector<std::vector<cv::Mat>>& plates) {
    polarityResults.clear();
    crops.clear();
    results.clear();
    for (const std::vector<cv::Mat>& imagePlates : plates) {
        for (const cv::Mat& crop : imagePlates) {
            crops.push_back(crop);
            polarityResults.emplace_back();
            polarityResults.emplace_back();
            results.emplace_back();
        }
    }
    if (crops.empty()) {
        return {};
    }
    canvases.clear();
    pads.clear();
    for (size_t i = 0; i < crops.size(); ++i) {
        prepareInput(i);
    }
    std::vector<std::vector<BlockCand>> blockLists;
    std::vector<std::vector<FeatureInPlate>> featureLists;
    const std::vector<std::vector<SymbolCand>> symbolLists =
        runModel(canvases, blockLists, featureLists);
    for (size_t i = 0; i < crops.size(); ++i) {
        processPlate(i, symbolLists[i], blockLists[i], featureLists[i]);
    }
    size_t record = 0;
    for (size_t image = 0; image < plates.size(); ++image) {
        for (size_t plate = 0; plate < plates[image].size(); ++plate, ++record) {
            DetectedSymbols& result = results[record];
            result.imageIndex = static_cast<int>(image);
            result.plateIndex = static_cast<int>(plate);
            auto firstOther = std::stable_partition(
                result.features.begin(), result.features.end(),
                [](const FeatureInPlate& feature) { return feature.flag; });
            result.otherFeatures.insert(result.otherFeatures.end(), firstOther,
                                        result.features.end());
            result.features.erase(firstOther, result.features.end());
        }
    }
    return results;
}

void DetectSymbols::prepareInput(size_t index) {
    cv::Mat canvas = cv::Mat::zeros(model->getInputHeight(), model->getInputWidth(), CV_8UC3);
    pads.push_back(placeOnCanvas(crops[index], canvas));
    canvases.push_back(canvas);
}

int DetectSymbols::placeOnCanvas(const cv::Mat& crop, cv::Mat& canvas) {
    int pad = (canvas.rows - crop.rows) / 2;
    if (pad == 0 && crop.rows == canvas.rows + 1) {
        pad = -1;
    }
    if (crop.type() == CV_8UC3) {
        // The crop's rows from max(0, -pad) land on canvas rows from max(0, pad);
        // whatever lies outside the canvas or the crop is left out.
        const int cropTop = std::max(0, -pad);
        const int canvasTop = std::max(0, pad);
        const int rows = std::min(crop.rows - cropTop, canvas.rows - canvasTop);
        const int cols = std::min(crop.cols, canvas.cols);
        if (rows > 0 && cols > 0) {
            cv::Mat target = canvas(cv::Rect(0, canvasTop, cols, rows));
            cv::add(target, crop(cv::Rect(0, cropTop, cols, rows)), target);
        }
    }
    return pad;
}

int DetectSymbols::remapClass(int networkIndex) {
    constexpr int count = static_cast<int>(sizeof kClassOfIndex / sizeof kClassOfIndex[0]);
    if (networkIndex < 0 || networkIndex >= count) {
        return -1;  // not a class of the symbol network; enters no list
    }
    return kClassOfIndex[networkIndex];
}

bool DetectSymbols::isFeatureClass(int classId) {
    return classId == 2 || classId > kOtherFeatureClass;
}

std::vector<std::vector<SymbolCand>> DetectSymbols::runModel(
    const std::vector<cv::Mat>& images, std::vector<std::vector<BlockCand>>& blockLists,
    std::vector<std::vector<FeatureInPlate>>& featureLists) {
    // One (possibly empty) entry per image, so that every crop keeps its own
    // lists by index even when its batch failed or the network is unusable.
    const size_t count = images.size();
    std::vector<std::vector<SymbolCand>> symbolLists(count);
    blockLists.assign(count, {});
    featureLists.assign(count, {});
    if (status != 0) {
        return symbolLists;
    }
    const size_t batchSize = static_cast<size_t>(std::max(1, model->getBatch()));
    for (size_t first = 0; first < count; first += batchSize) {
        const size_t last = std::min(count, first + batchSize);
        std::vector<cv::Mat> batchImages(images.begin() + static_cast<std::ptrdiff_t>(first),
                                         images.begin() + static_cast<std::ptrdiff_t>(last));
        if (!model->preprocess(batchImages)) {
            status = OX_COPYTOGPUMEMERROR;
            continue;
        }
        if (!model->infer()) {
            status = OX_INFERENCEFAIL;
            continue;
        }
        if (!model->postprocess(static_cast<int>(last - first))) {
            status = OX_GETFROMGPUERROR;
            continue;
        }
        for (size_t i = first; i < last; ++i) {
            for (const DetectedObject& object : model->getResult(i - first)) {
                const int classId = remapClass(object.label);
                if (classId == kSymbolClass || classId == kAsideSymbolClass) {
                    symbolLists[i].push_back(symbolFromDetection(object, classId));
                } else if (classId == kBlockClass) {
                    if (static_cast<double>(object.prob) > 0.1) {
                        const cv::Rect& r = object.rect;
                        blockLists[i].push_back({r.x, r.y, r.width, r.height, object.prob});
                    }
                } else if ((isFeatureClass(classId) && object.prob > 0.75f) ||
                           (classId == kOtherFeatureClass && object.prob > 0.5f)) {
                    const cv::Rect& r = object.rect;
                    featureLists[i].push_back({classId, r.x, r.y, r.width, r.height, object.prob,
                                               classId != kOtherFeatureClass});
                }
            }
        }
    }
    return symbolLists;
}

void DetectSymbols::correctFeatures(std::vector<FeatureInPlate>& features, int pad, cv::Size size) {
    correctBoxes(features, pad, size);
}

void DetectSymbols::correctBlocks(std::vector<BlockCand>& blocks, int pad, cv::Size size) {
    correctBoxes(blocks, pad, size);
}

void DetectSymbols::processPlate(size_t index, std::vector<SymbolCand> symbols,
                                 std::vector<BlockCand> blocks,
                                 std::vector<FeatureInPlate> features) {
    const int pad = pads[index];
    const cv::Mat gray = toGray(crops[index]);
    const cv::Size size(gray.cols, gray.rows);
    correctFeatures(features, pad, size);
    correctBlocks(blocks, pad, size);
    for (SymbolCand& box : symbols) {
        box.y -= pad;
        box.y2 -= pad;
        if (box.x < 0) {
            box.x = 0;
            box.w = box.x2 - box.x;
        }
        if (box.y < 0) {
            box.y = 0;
            box.h = box.y2 - box.y;
        }
        if (box.x2 > size.width) {
            box.x2 = size.width;
            box.w = box.x2 - box.x;
        }
        if (box.y2 > size.height) {
            box.y2 = size.height;
            box.h = box.y2 - box.y;
        }
    }
    symbols.erase(std::remove_if(symbols.begin(), symbols.end(),
                                 [](const SymbolCand& box) {
                                     return box.h < kMinSymbolSide || box.w < kMinSymbolSide;
                                 }),
                  symbols.end());
    sortByX(symbols);
    const int lines = assignLines(symbols);
    if (lines > 2 || symbols.empty()) {
        return;
    }
    if (lines == 2) {
        sortByLine(symbols);
    } else if (symbols.size() > 4) {
        removeLineOverlaps(symbols, 0.4, true);
    }
    DetectedSymbols& result = results[index];
    result.symbolsCand = symbols;
    result.blocks = blocks;
    result.features = features;
    result.lightOnDark = isLightOnDark(symbols, gray);
    result.lineCount = lines;
}

int DetectSymbols::overlapX(const SymbolCand& a, const SymbolCand& b) {
    return std::min(a.x2, b.x2) - std::max(a.x, b.x);
}

void DetectSymbols::removeLineOverlaps(std::vector<SymbolCand>& boxes, double overlapFraction,
                                       bool withOverlap) {
    // A neighbour that does not exist (two boxes left) adds nothing, so the
    // tie keeps the left box.
    auto difference = [&](size_t box, size_t neighbour) {
        if (neighbour >= boxes.size()) {
            return 0;
        }
        const int d = std::abs(boxes[box].h - boxes[neighbour].h);
        return withOverlap ? d + overlapX(boxes[box], boxes[neighbour]) : d;
    };
    const int start = static_cast<int>(boxes.size()) - 2;
    for (int i = start; i >= 0; --i) {
        const SymbolCand& left = boxes[i];
        if (overlapX(left, boxes[i + 1]) <= overlapFraction * left.w) {
            continue;
        }
        int l = i - 1;
        int r = i + 2;
        if (l < 0) {
            l = r;
        }
        if (r >= static_cast<int>(boxes.size())) {
            r = l;
        }
        const int d1 = difference(i, static_cast<size_t>(l));
        const int d2 = difference(i + 1, static_cast<size_t>(r));
        boxes.erase(boxes.begin() + (d1 <= d2 ? i + 1 : i));
    }
}

int DetectSymbols::assignLines(std::vector<SymbolCand>& boxes) {
    struct Line {
        int centre;
        int minX;
        int maxX;
    };
    std::vector<Line> lines;
    std::vector<size_t> lineOf(boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
        SymbolCand& box = boxes[k];
        const int cy = (box.y + box.y2) / 2;
        int best = 1000;
        int taken = -1;
        for (size_t l = 0; l < lines.size(); ++l) {
            const int distance = std::abs(cy - lines[l].centre);
            if (distance < 0.8 * box.h && distance < best) {
                best = distance;
                taken = static_cast<int>(l);
            }
        }
        if (taken < 0) {
            lines.push_back({cy, box.x, box.x});
            taken = static_cast<int>(lines.size()) - 1;
        } else {
            lines[taken].minX = std::min(lines[taken].minX, box.x);
            lines[taken].maxX = std::max(lines[taken].maxX, box.x);
        }
        lineOf[k] = static_cast<size_t>(taken);
        box.lineKey = lines[taken].centre;
    }
    if (lines.size() == 2) {
        bool merge = lines[0].maxX < lines[1].minX;
        if (!merge) {
            merge = true;
            for (size_t a = 0; a < boxes.size() && merge; ++a) {
                for (size_t b = 0; b < boxes.size() && merge; ++b) {
                    if (lineOf[a] == 0 && lineOf[b] == 1 && boxes[a].x <= boxes[b].x2 &&
                        boxes[b].x <= boxes[a].x2) {
                        merge = false;
                    }
                }
            }
        }
        if (merge) {
            for (SymbolCand& box : boxes) {
                box.lineKey = lines[0].centre;
            }
            lines.pop_back();
        }
    }
    const int lineCount = static_cast<int>(lines.size());
    if (lineCount > 1) {
        int runs = 0;
        for (size_t k = 0; k < boxes.size(); ++k) {
            if (k == 0 || boxes[k].lineKey != boxes[k - 1].lineKey) {
                ++runs;
            }
        }
        if (runs == lineCount) {
            return 1;
        }
    }
    return lineCount;
}

int DetectSymbols::isLightOnDark(const std::vector<SymbolCand>& boxes, const cv::Mat& gray) {
    WeightedMean symbols;
    WeightedMean gaps;
    for (size_t k = 0; k < boxes.size(); ++k) {
        const SymbolCand& box = boxes[k];
        symbols.add(gray, cv::Rect(box.x, box.y, box.w, box.h));
        if (k + 1 == boxes.size() || boxes[k + 1].lineKey != box.lineKey) {
            continue;
        }
        const SymbolCand& next = boxes[k + 1];
        const int top = std::min(box.y, next.y);
        const int width = next.x - box.x2 - 1;
        const int height = std::max(box.y2, next.y2) - top;
        if (width > 0 && height > 0) {
            gaps.add(gray, cv::Rect(box.x2 + 1, top, width, height));
        }
    }
    return gaps.area > 0 && symbols.mean > gaps.mean ? 1 : 0;
}

}  // namespace ORVEX2
