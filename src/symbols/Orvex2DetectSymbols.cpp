/*
 * Finds symbols, blocks and features on plate crops with a network and works out the text lines of
 * the symbols. detect flattens the crops of all images into one list, and crops, canvases, pads
 * and results share its index. prepareInput puts each crop on a canvas, runModel runs the canvases
 * in batches and sorts the detections by class, and processPlate moves the boxes back to crop
 * pixels, assigns lines and judges the polarity. The pads must therefore be filled in crop order
 * before processPlate reads them. Load and batch errors are kept in status, not thrown.
 */
#include "symbols/Orvex2DetectSymbols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "Orvex2Errors.h"
#include "openvino/DetectedObject.h"
#include "openvino/OpenVINOSymbolsDetection.h"
#include "symbols/SegmentationHelpers.h"

namespace ORVEX2 {

namespace {

// In crop pixels, and tested after the cut to the crop, so a larger box of which only a thin strip
// lies inside is dropped too.
constexpr int kMinSymbolSide = 5;

// Network class index -> class of the symbol detector.
constexpr int kClassOfIndex[] = {0, 1, 10, 11, 12, 13, 2, 3, 4, 5, 6, 7, 8, 9};

// These are classes after remapClass, not network indices: network index 7 becomes class 3, an
// aside symbol, while network index 3 becomes class 11, a feature.
constexpr int kSymbolClass = 0;
constexpr int kBlockClass = 1;
constexpr int kFeatureClass = 2;  // the one feature class below kOtherFeatureClass
constexpr int kAsideSymbolClass = 3;
constexpr int kOtherFeatureClass = 4;

// Least network scores kept: blocks, plate features and other features.
constexpr double kMinBlockScore = 0.1;
constexpr float kMinFeatureScore = 0.75f;
constexpr float kMinOtherFeatureScore = 0.5f;

// Neighbours of a network text line overlapping by more than this share of the
// left box's width are thinned out.
constexpr double kNetworkLineOverlapShare = 0.4;

// A box joins a text line whose centre row lies closer than this share of its
// height; the start distance is larger than any crop.
constexpr double kLineDistanceShare = 0.8;
constexpr int kNoLineDistance = 1000;

// Area-weighted running mean of region means.
struct WeightedMean {
    float mean = 0.0f;
    int area = 0;

    // Each region counts by its pixels: a mean of 100 over 50 pixels joined by a region of mean
    // 200 over 150 pixels gives (30000 + 5000) / 200 = 175.
    void add(const cv::Mat& gray, const cv::Rect& rect) {
        const cv::Rect region = clipRegion(gray, rect);
        // Skipping empty regions also keeps the division below from having a zero divisor on the
        // first call.
        if (region.empty()) {
            return;
        }
        const int regionArea = region.width * region.height;
        const double regionMean = cv::mean(gray(region))[0];
        const float weighted = static_cast<float>(area) * mean;
        mean = static_cast<float>(regionArea * regionMean + weighted) / static_cast<float>(area + regionArea);
        area += regionArea;
    }
};

// Right and bottom edges (exclusive) of a box: a symbol keeps them in x2/y2,
// blocks and features give them by x + w and y + h.
int rightEdge(const SymbolCand& box) { return box.x2; }
int bottomEdge(const SymbolCand& box) { return box.y2; }
// For a SymbolCand the plain overloads above are preferred to these templates.
template <typename Box>
int rightEdge(const Box& box) {
    return box.x + box.w;
}
template <typename Box>
int bottomEdge(const Box& box) {
    return box.y + box.h;
}

// Stores clipped edges: only a symbol carries them as fields.
void storeEdges(SymbolCand& box, int right, int bottom) {
    box.x2 = right;
    box.y2 = bottom;
}
template <typename Box>
void storeEdges(Box& /*box*/, int /*right*/, int /*bottom*/) {}

// Moves symbol, block or feature boxes from canvas to crop rows, cuts them to
// the crop and drops those with less than kMinSymbolSide pixels on a side. A
// cut side moves to the crop border while the opposite edge stays, and the
// width or height is taken anew from the two edges; an uncut box keeps its
// width and height as they were.
template <typename Box>
void correctBoxes(std::vector<Box>& boxes, int pad, cv::Size size) {
    for (Box& box : boxes) {
        // Both edges are taken before the origin moves. With pad 10, a box with y 5 and h 20 has
        // its bottom at 15 and its top at -5, so it is cut to y 0 and h 15.
        int right = rightEdge(box);
        int bottom = bottomEdge(box) - pad;
        box.y -= pad;
        if (box.x < 0) {
            box.x = 0;
            box.w = right - box.x;
        }
        if (box.y < 0) {
            box.y = 0;
            box.h = bottom - box.y;
        }
        if (right > size.width) {
            right = size.width;
            box.w = right - box.x;
        }
        if (bottom > size.height) {
            bottom = size.height;
            box.h = bottom - box.y;
        }
        storeEdges(box, right, bottom);
    }
    // A box wholly outside the crop has a zero or negative side after the cuts, so this test
    // removes it as well.
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [](const Box& box) { return box.h < kMinSymbolSide || box.w < kMinSymbolSide; }),
                boxes.end());
}

// Aside symbols go into the same list as the ordinary ones, marked only by flag 1, so both take
// part in the line assignment.
SymbolCand symbolFromDetection(const DetectedObject& object, int classId) {
    SymbolCand box = makeBox(object.rect);
    box.score = object.prob;
    box.flag = classId == kAsideSymbolClass ? 1 : 0;
    return box;
}

}  // namespace

DetectSymbols::DetectSymbols(DataConfig config) {
    model = std::make_unique<OpenVINOSymbolsDetection>(config.symbolsdetectmodelpath, static_cast<size_t>(batch),
                                                       config.modelKey, config.mode, config.inferenceThreads);
    // A load failure is kept in status; runModel checks it and returns empty lists without running
    // the network.
    if (model->getError() != 0) {
        status = OX_OPENVINOLOADERROR;
    }
}

// Defined here, where the network class is complete, as the owning pointer needs for deleting it.
DetectSymbols::~DetectSymbols() = default;

int DetectSymbols::getStatus() const { return status; }

// The first parameter is unnamed and ignored, so the assignment below reaches the member.
void DetectSymbols::setParams(bool /*useThreads*/, int segmentParamValue) {
    // The classic segmentation runs both polarities on the calling thread.
    useThreads = false;
    segmentParam = segmentParamValue;
}

int DetectSymbols::getInputHeight() const { return model->getInputHeight(); }

int DetectSymbols::getInputWidth() const { return model->getInputWidth(); }

// The list is cleared and refilled by the next detect call, which changes what a kept reference
// shows.
const std::vector<DetectedSymbols>& DetectSymbols::getResults() const { return results; }

// Gives one record per crop, image by image, even where nothing was found. An image without plates
// adds no record but still counts in imageIndex.
std::vector<DetectedSymbols> DetectSymbols::detect(const std::vector<std::vector<cv::Mat>>& plates) {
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
    const std::vector<std::vector<SymbolCand>> symbolLists = runModel(canvases, blockLists, featureLists);
    for (size_t i = 0; i < crops.size(); ++i) {
        processPlate(i, symbolLists[i], blockLists[i], featureLists[i]);
    }
    // Walks the plates in the same nested order as the flattening above. With 2, 0 and 1 plates,
    // records 0 and 1 belong to image 0 and record 2 is plate 0 of image 2.
    size_t record = 0;
    for (size_t image = 0; image < plates.size(); ++image) {
        for (size_t plate = 0; plate < plates[image].size(); ++plate, ++record) {
            DetectedSymbols& result = results[record];
            result.imageIndex = static_cast<int>(image);
            result.plateIndex = static_cast<int>(plate);
            // Features with flag true move to the front in their old order; the rest is copied to
            // otherFeatures first and only then erased.
            auto firstOther = std::stable_partition(result.features.begin(), result.features.end(),
                                                    [](const FeatureInPlate& feature) { return feature.flag; });
            result.otherFeatures.insert(result.otherFeatures.end(), firstOther, result.features.end());
            result.features.erase(firstOther, result.features.end());
        }
    }
    return results;
}

// Appends to pads and canvases, so it must be called once per crop in ascending index order.
void DetectSymbols::prepareInput(size_t index) {
    cv::Mat canvas = cv::Mat::zeros(model->getInputHeight(), model->getInputWidth(), CV_8UC3);
    pads.push_back(placeOnCanvas(crops[index], canvas));
    canvases.push_back(canvas);
}

// Centres the crop vertically and returns the row shift that correctBoxes later takes off again.
// On 64 canvas rows, a crop of 40 rows gives 12, and one of 70 rows gives -3, so its rows 3 to 66
// are used.
int DetectSymbols::placeOnCanvas(const cv::Mat& crop, cv::Mat& canvas) {
    int pad = (canvas.rows - crop.rows) / 2;
    // Integer division cuts -1 / 2 to 0; with -1 instead, a crop one row too high loses its first
    // row and not its last.
    if (pad == 0 && crop.rows == canvas.rows + 1) {
        pad = -1;
    }
    if (crop.type() == CV_8UC3) {
        // The crop's rows from max(0, -pad) land on canvas rows from max(0, pad);
        // whatever lies outside the canvas or the crop is left out.
        const int cropTop = std::max(0, -pad);
        const int canvasTop = std::max(0, pad);
        const int rows = std::min(crop.rows - cropTop, canvas.rows - canvasTop);
        // Crops start at canvas column 0 and are cut on the right, which is why correctBoxes
        // shifts rows but not columns.
        const int cols = std::min(crop.cols, canvas.cols);
        if (rows > 0 && cols > 0) {
            cv::Mat target = canvas(cv::Rect(0, canvasTop, cols, rows));
            // The canvas is black, so adding amounts to copying; target shares the canvas pixels,
            // so the sum lands in the canvas itself.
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

// True for class 2 and for 5 to 13; class 4 is left out because it has its own score limit and
// list.
bool DetectSymbols::isFeatureClass(int classId) { return classId == kFeatureClass || classId > kOtherFeatureClass; }

std::vector<std::vector<SymbolCand>> DetectSymbols::runModel(const std::vector<cv::Mat>& images,
                                                             std::vector<std::vector<BlockCand>>& blockLists,
                                                             std::vector<std::vector<FeatureInPlate>>& featureLists) {
    // One (possibly empty) entry per image, so that every crop keeps its own
    // lists by index even when its batch failed or the network is unusable.
    const size_t count = images.size();
    std::vector<std::vector<SymbolCand>> symbolLists(count);
    blockLists.assign(count, {});
    featureLists.assign(count, {});
    // Looked at once, before the batches, so a batch that fails below does not keep the later ones
    // of this call from running.
    if (status != 0) {
        return symbolLists;
    }
    // At least 1, or the loop below would never advance. Ten images with a batch of 4 run as 0 to
    // 3, 4 to 7, and 8 to 9.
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
        // Gets the number of images really in this batch, as the last one may be smaller.
        if (!model->postprocess(static_cast<int>(last - first))) {
            status = OX_GETFROMGPUERROR;
            continue;
        }
        for (size_t i = first; i < last; ++i) {
            // Results are numbered within the batch: with batches of 4, image 5 is result 1 of the
            // second batch.
            for (const DetectedObject& object : model->getResult(i - first)) {
                const int classId = remapClass(object.label);
                if (classId == kSymbolClass || classId == kAsideSymbolClass) {
                    symbolLists[i].push_back(symbolFromDetection(object, classId));
                } else if (classId == kBlockClass) {
                    if (static_cast<double>(object.prob) > kMinBlockScore) {
                        const cv::Rect& rect = object.rect;
                        blockLists[i].push_back({rect.x, rect.y, rect.width, rect.height, object.prob});
                    }
                } else if ((isFeatureClass(classId) && object.prob > kMinFeatureScore) ||
                           (classId == kOtherFeatureClass && object.prob > kMinOtherFeatureScore)) {
                    const cv::Rect& rect = object.rect;
                    // The last value is the flag by which detect later splits features from
                    // otherFeatures.
                    featureLists[i].push_back({classId, rect.x, rect.y, rect.width, rect.height, object.prob,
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

// Takes the lists by value because it corrects, sorts and thins them in place. The boxes must be
// in crop pixels before anything else, since gray has the size of the crop, and sorted by x before
// assignLines and removeLineOverlaps, which rely on the list order.
void DetectSymbols::processPlate(size_t index, std::vector<SymbolCand> symbols, std::vector<BlockCand> blocks,
                                 std::vector<FeatureInPlate> features) {
    const int pad = pads[index];
    const cv::Mat gray = toGray(crops[index]);
    const cv::Size size(gray.cols, gray.rows);
    correctFeatures(features, pad, size);
    correctBlocks(blocks, pad, size);
    correctBoxes(symbols, pad, size);
    sortByX(symbols);
    const int lines = assignLines(symbols);
    // The record then keeps its empty lists and zero line count, even when blocks or features were
    // found.
    if (lines > kMaxLines || symbols.empty()) {
        return;
    }
    // isLightOnDark measures gaps between list neighbours with the same lineKey, so boxes on
    // several lines must be grouped by line first.
    if (lines == kMaxLines) {
        sortByLine(symbols);
    } else if (symbols.size() > kMaxUnthinnedLine) {
        removeLineOverlaps(symbols, kNetworkLineOverlapShare, true);
    }
    DetectedSymbols& result = results[index];
    result.symbolsCand = symbols;
    result.blocks = blocks;
    result.features = features;
    result.lightOnDark = isLightOnDark(symbols, gray);
    result.lineCount = lines;
}

// Negative when there is a gap: spans 0 to 10 and 8 to 20 give 2, and 0 to 10 and 15 to 20 give
// -5.
int DetectSymbols::overlapX(const SymbolCand& a, const SymbolCand& b) {
    return std::min(a.x2, b.x2) - std::max(a.x, b.x);
}

// Takes one box out of each neighbouring pair that overlaps too much: the one that fits its outer
// neighbour worse in height, with their overlap added if withOverlap is set. At a share of 0.4, a
// left box 10 wide may be overlapped by 4 pixels but not by 5. The boxes must be sorted by x.
void DetectSymbols::removeLineOverlaps(std::vector<SymbolCand>& boxes, double overlapFraction, bool withOverlap) {
    // A neighbour that does not exist (two boxes left) adds nothing, so the
    // tie keeps the left box.
    auto difference = [&](size_t box, size_t neighbour) {
        if (neighbour >= boxes.size()) {
            return 0;
        }
        const int heightDifference = std::abs(boxes[box].h - boxes[neighbour].h);
        return withOverlap ? heightDifference + overlapX(boxes[box], boxes[neighbour]) : heightDifference;
    };
    // Signed, so that lists of no or one box give a negative start and skip the loop.
    const int start = static_cast<int>(boxes.size()) - 2;
    // Going from right to left, an erase at i or i + 1 leaves the positions still to be visited
    // unchanged.
    for (int i = start; i >= 0; --i) {
        const SymbolCand& left = boxes[i];
        if (overlapX(left, boxes[i + 1]) <= overlapFraction * left.w) {
            continue;
        }
        // At either end of the list the missing outer neighbour is replaced by the one on the
        // other side, so both boxes are compared with the same box.
        int outerLeft = i - 1;
        int outerRight = i + 2;
        if (outerLeft < 0) {
            outerLeft = outerRight;
        }
        if (outerRight >= static_cast<int>(boxes.size())) {
            outerRight = outerLeft;
        }
        const int leftDifference = difference(i, static_cast<size_t>(outerLeft));
        const int rightDifference = difference(i + 1, static_cast<size_t>(outerRight));
        // By heights alone, 20, 30, 20, 20 with the middle pair overlapping gives 10 for the left
        // box and 0 for the right, so the box of height 30 goes.
        boxes.erase(boxes.begin() + (leftDifference <= rightDifference ? i + 1 : i));
    }
}

// Groups boxes into text lines and returns the line count, writing each line's centre row to
// lineKey. The first box of a line fixes its centre for good. With centre 50 and boxes 20 high, a
// box centred at 60 joins, as 10 is less than 16, while one at 70 opens a new line.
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
        const int centreY = (box.y + box.y2) / 2;
        int best = kNoLineDistance;
        int taken = -1;
        for (size_t l = 0; l < lines.size(); ++l) {
            const int distance = std::abs(centreY - lines[l].centre);
            // Both tests are strict, so of two equally near lines the one opened first is taken.
            if (distance < kLineDistanceShare * box.h && distance < best) {
                best = distance;
                taken = static_cast<int>(l);
            }
        }
        if (taken < 0) {
            lines.push_back({centreY, box.x, box.x});
            taken = static_cast<int>(lines.size()) - 1;
        } else {
            // Both limits track left edges only; right edges come in with the pairwise test below.
            lines[taken].minX = std::min(lines[taken].minX, box.x);
            lines[taken].maxX = std::max(lines[taken].maxX, box.x);
        }
        lineOf[k] = static_cast<size_t>(taken);
        box.lineKey = lines[taken].centre;
    }
    if (lines.size() == 2) {
        // Two lines side by side are one line at different heights. They merge when every left
        // edge of the first lies before those of the second, or else when no box of one shares
        // columns with a box of the other.
        bool merge = lines[0].maxX < lines[1].minX;
        if (!merge) {
            merge = true;
            for (size_t a = 0; a < boxes.size() && merge; ++a) {
                for (size_t b = 0; b < boxes.size() && merge; ++b) {
                    // Boxes that merely touch count as sharing columns, which keeps the lines
                    // apart.
                    if (lineOf[a] == 0 && lineOf[b] == 1 && boxes[a].x <= boxes[b].x2 && boxes[b].x <= boxes[a].x2) {
                        merge = false;
                    }
                }
            }
        }
        if (merge) {
            for (SymbolCand& box : boxes) {
                // One common key makes later comparisons of neighbours see a single line.
                box.lineKey = lines[0].centre;
            }
            lines.pop_back();
        }
    }
    const int lineCount = static_cast<int>(lines.size());
    if (lineCount > 1) {
        // Counts stretches of equal lineKey in list order. As many runs as lines means the lines
        // follow one another from left to right: keys 20, 20, 40, 60, 60 make 3 runs for 3 lines
        // and give 1, while 20, 40, 20, 60 make 4 runs and the count stays 3.
        int runs = 0;
        for (size_t k = 0; k < boxes.size(); ++k) {
            if (k == 0 || boxes[k].lineKey != boxes[k - 1].lineKey) {
                ++runs;
            }
        }
        if (runs == lineCount) {
            // The keys stay different here, so isLightOnDark measures no gap between these parts.
            return 1;
        }
    }
    return lineCount;
}

// Compares the mean gray of the symbol boxes with that of the gaps between neighbours on a line; 1
// means that the symbols are brighter, and without any measurable gap the answer is 0.
int DetectSymbols::isLightOnDark(const std::vector<SymbolCand>& boxes, const cv::Mat& gray) {
    WeightedMean symbols;
    WeightedMean gaps;
    for (size_t k = 0; k < boxes.size(); ++k) {
        const SymbolCand& box = boxes[k];
        symbols.add(gray, cv::Rect(box.x, box.y, box.w, box.h));
        // The last box of the list or of a line has no gap to its right; the size test comes first
        // so that k + 1 is not read past the end.
        if (k + 1 == boxes.size() || boxes[k + 1].lineKey != box.lineKey) {
            continue;
        }
        const SymbolCand& next = boxes[k + 1];
        const int top = std::min(box.y, next.y);
        // Leaves out column x2 itself: with x2 30 and the next box at 35, the gap is columns 31 to
        // 34. Overlapping or nearly touching boxes give zero or less and are skipped.
        const int width = next.x - box.x2 - 1;
        const int height = std::max(box.y2, next.y2) - top;
        if (width > 0 && height > 0) {
            gaps.add(gray, cv::Rect(box.x2 + 1, top, width, height));
        }
    }
    return gaps.area > 0 && symbols.mean > gaps.mean ? 1 : 0;
}

}  // namespace ORVEX2
