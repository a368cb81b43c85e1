// Classic, network-free symbol segmentation of DetectSymbols: candidates from
// the contours of adaptive-threshold masks, consistency checks, text lines and
// the search for missed symbols; run on both polarities of the crop.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "symbols/Orvex2DetectSymbols.h"
#include "symbols/SegmentationHelpers.h"

namespace ORVEX2 {

namespace {

// The light-on-dark polarity is proposed, among other tests, when its span
// beats the dark one's kLightSpanFactor times, or when with more than
// kManyMeasured boxes its width deviation stays under
// kLightWidthDeviationShare of the dark one's; the proposal stands when the
// dark polarity measured at most kManyMeasured boxes or kLightHeightFactor
// times the light mean height exceeds the dark one.
constexpr double kLightSpanFactor = 1.3;
constexpr int kManyMeasured = 4;
constexpr double kLightWidthDeviationShare = 0.7;
constexpr double kLightHeightFactor = 1.4;

// Adaptive threshold blocks: narrow crops use the small one.
constexpr int kNarrowCropCols = 20;
constexpr int kNarrowBlock = 11;
constexpr int kWideBlock = 15;
// Mean offsets of the strict mask that yields the symbols and of the loose one
// whose full columns mark the frame.
constexpr int kStrictMaskOffset = 7;
constexpr int kLooseMaskOffset = 0;

// Least symbol height as a share of the crop's: crops taller than this
// height-to-width ratio allow smaller symbols.
constexpr float kTallCropRatio = 0.5f;
constexpr float kTallCropMinHeightShare = 0.2f;
constexpr float kMinHeightShare = 0.3f;

// Neighbours of a classic text line overlapping by more than this share of
// the left box's width are thinned out.
constexpr double kClassicLineOverlapShare = 0.2;

// checkConsistency: a box whose height strays from the mean by more than
// kMaxHeightDeviation of it is weighed against its left neighbour; a box
// shorter and narrower than the means by more than kShortOfMeanShare and
// kNarrowOfMeanShare of them, and shorter than its left neighbour by more
// than kShorterThanLeftShare of its own height, is dropped.
constexpr double kMaxHeightDeviation = 0.4;
constexpr double kShortOfMeanShare = 0.25;
constexpr double kNarrowOfMeanShare = 0.5;
constexpr double kShorterThanLeftShare = 0.15;

// Columns at either crop end where a full column run is taken as it is.
constexpr int kEdgeColumns = 5;

// Contours kept as candidates: wider than kMaxThinWidth, higher than
// kMaxLowHeight, at least kMinContourRatio wide per height and at most
// kMaxHeightShare of the crop high; up to kMaxNarrowRatio they count as
// narrow (single) symbols.
constexpr int kMaxThinWidth = 2;
constexpr int kMaxLowHeight = 5;
constexpr float kMinContourRatio = 0.1f;
constexpr float kMaxHeightShare = 0.95f;
constexpr float kMaxNarrowRatio = 1.05f;

// Width or gap deviation of a list too short to have one.
constexpr double kNotMeasured = -1.0;

PolarityResult givenUp(std::vector<SymbolCand> boxes) { return {std::move(boxes), 0, 0.0f, 0}; }

// Span from the first box's left edge to the last box's right edge when more
// than two boxes were measured, else 0.
int measuredSpan(const std::vector<SymbolCand>& boxes, int measured) {
    if (measured <= 2 || boxes.empty()) {
        return 0;
    }
    return boxes.back().x2 - boxes.front().x;
}

}  // namespace

void DetectSymbols::detectClassic(size_t index) {
    if (index >= crops.size() || index >= results.size() || 2 * index + 1 >= polarityResults.size()) {
        return;
    }
    const cv::Mat gray = toGray(crops[index]);
    if (gray.empty()) {
        polarityResults[2 * index] = givenUp({});
        polarityResults[2 * index + 1] = givenUp({});
        results[index] = DetectedSymbols();
        return;
    }
    const cv::Mat inverse = 255 - gray;
    if (useThreads) {
        std::thread dark(&DetectSymbols::segmentPolarity, this, gray, index, 0);
        std::thread light(&DetectSymbols::segmentPolarity, this, inverse, index, 1);
        dark.join();
        light.join();
    } else {
        segmentPolarity(gray, index, 0);
        segmentPolarity(inverse, index, 1);
    }
    const auto& [boxes0, lines0, meanHeight0, measured0] = polarityResults[2 * index];
    const auto& [boxes1, lines1, meanHeight1, measured1] = polarityResults[2 * index + 1];
    const double widthDeviation0 = widthDeviation(boxes0);
    const double widthDeviation1 = widthDeviation(boxes1);
    const double gapDeviation0 = gapDeviation(boxes0);
    const double gapDeviation1 = gapDeviation(boxes1);
    const int span0 = measuredSpan(boxes0, measured0);
    const int span1 = measuredSpan(boxes1, measured1);
    const bool proposed = (measured1 >= measured0 && widthDeviation0 > widthDeviation1) ||
                          (widthDeviation0 < 0 && widthDeviation1 > 0) || measured0 + 1 < measured1 ||
                          span1 > kLightSpanFactor * span0 ||
                          (measured1 > kManyMeasured && kLightWidthDeviationShare * widthDeviation0 > widthDeviation1 &&
                           gapDeviation0 > gapDeviation1);
    const bool light = proposed && (measured0 <= kManyMeasured || kLightHeightFactor * meanHeight1 > meanHeight0);
    std::vector<SymbolCand> chosen = light ? boxes1 : boxes0;
    // A negative parameter compares as a huge size and empties every list.
    if (chosen.size() < static_cast<size_t>(segmentParam)) {
        chosen.clear();
    }
    DetectedSymbols result;
    result.symbolsCand = std::move(chosen);
    result.lightOnDark = light ? 1 : 0;
    result.lineCount = light ? lines1 : lines0;
    results[index] = std::move(result);
}

double DetectSymbols::widthDeviation(const std::vector<SymbolCand>& boxes) {
    if (boxes.size() < 2) {
        return kNotMeasured;
    }
    double sum = 0.0;
    for (const SymbolCand& box : boxes) {
        sum += box.w;
    }
    const double mean = sum / static_cast<double>(boxes.size());
    double squares = 0.0;
    for (const SymbolCand& box : boxes) {
        squares += (box.w - mean) * (box.w - mean);
    }
    return std::sqrt(squares / static_cast<double>(boxes.size()));
}

double DetectSymbols::gapDeviation(const std::vector<SymbolCand>& boxes) {
    if (boxes.size() < 3) {
        return kNotMeasured;
    }
    const double count = static_cast<double>(boxes.size() - 1);
    double sum = 0.0;
    double squares = 0.0;
    for (size_t k = 0; k + 1 < boxes.size(); ++k) {
        const double gap = boxes[k + 1].x - boxes[k].x2;
        sum += gap;
        squares += gap * gap;
    }
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

void DetectSymbols::segmentPolarity(cv::Mat gray, size_t index, int polarity) {
    const int block = gray.cols < kNarrowCropCols ? kNarrowBlock : kWideBlock;
    cv::Mat strictMask = adaptiveMask(gray, block, kStrictMaskOffset);
    const cv::Mat looseMask = adaptiveMask(gray, block, kLooseMaskOffset);
    polarityResults[2 * index + static_cast<size_t>(polarity)] = segmentSymbols(gray, strictMask, looseMask, block);
}

PolarityResult DetectSymbols::segmentSymbols(const cv::Mat& gray, cv::Mat& strictMask, const cv::Mat& looseMask,
                                             int block) {
    const int rows = gray.rows;
    const int cols = gray.cols;
    const cv::Mat profile = columnProfile(gray, looseMask);
    const std::vector<int> ranges = fullColumnRanges(profile, looseMask);
    for (size_t k = 0; k + 1 < ranges.size(); k += 2) {
        const cv::Rect blank = clipRegion(strictMask, cv::Rect(ranges[k], 0, ranges[k + 1] - ranges[k], rows));
        if (!blank.empty()) {
            strictMask(blank).setTo(0);
        }
    }
    const float minHeightShare = static_cast<float>(rows) / static_cast<float>(cols) > kTallCropRatio
                                     ? kTallCropMinHeightShare
                                     : kMinHeightShare;
    auto [boxes, wide, meanHeight, meanWidth] = contourCandidates(minHeightShare, strictMask);
    sortByX(boxes);
    if (boxes.empty()) {
        return givenUp(std::move(boxes));
    }
    checkConsistency(boxes, meanHeight, meanWidth);
    int lines = assignLines(boxes);
    if (lines > kMaxLines || boxes.empty()) {
        return givenUp(std::move(boxes));
    }
    if (lines == kMaxLines) {
        sortByLine(boxes);
    }
    if (lines == 1) {
        if (!wide.empty()) {
            splitWideBox(meanHeight, strictMask, wide, boxes);
        }
        addMissedSymbols(gray, strictMask, boxes, minHeightShare, meanWidth, block);
        if (boxes.size() > kMaxUnthinnedLine) {
            removeLineOverlaps(boxes, kClassicLineOverlapShare, false);
        }
        insertWideBoxes(meanWidth, strictMask, boxes, wide);
    }
    filterByProjection(meanHeight, boxes, profile, rows, strictMask);
    checkFirstHeight(meanHeight, boxes);
    if (lines == 1) {
        checkFirstBrightness(meanWidth, meanHeight, gray, boxes);
    }
    if (lines == kMaxLines) {
        lines = checkLineEnds(meanHeight, boxes);
    }
    checkEndSymbols(meanWidth, gray, boxes);
    const int measured = static_cast<int>(boxes.size());
    if (lines == 1) {
        fillMiddleGaps(strictMask, boxes);
        mergeNarrowPairs(meanWidth, boxes);
        mergeFirstNarrowPair(meanWidth, gray, boxes, block);
        alignShortBottoms(boxes);
    }
    removeTallOutliers(boxes);
    return {std::move(boxes), lines, meanHeight, measured};
}

void DetectSymbols::checkConsistency(std::vector<SymbolCand>& boxes, float meanHeight, float meanWidth) {
    size_t k = 1;
    while (k < boxes.size()) {
        const SymbolCand& a = boxes[k - 1];
        const SymbolCand& b = boxes[k];
        if (containsBox(a, b) || std::fabs(b.h - meanHeight) > kMaxHeightDeviation * meanHeight) {
            const float strayA = std::fabs(a.w - meanWidth) + std::fabs(a.h - meanHeight);
            const float strayB = std::fabs(b.w - meanWidth) + std::fabs(b.h - meanHeight);
            boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(strayA <= strayB ? k : k - 1));
        } else if (meanHeight - b.h > kShortOfMeanShare * meanHeight &&
                   meanWidth - b.w > kNarrowOfMeanShare * meanWidth && a.h - b.h > kShorterThanLeftShare * b.h) {
            boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            ++k;
        }
    }
}

cv::Mat DetectSymbols::columnProfile(const cv::Mat& /*gray*/, const cv::Mat& looseMask) {
    cv::Mat profile = columnSums(looseMask, cv::Rect(0, 0, looseMask.cols, looseMask.rows));
    return profile.empty() ? cv::Mat(1, 0, CV_32S) : profile;
}

std::vector<int> DetectSymbols::fullColumnRanges(const cv::Mat& profile, const cv::Mat& looseMask) {
    const int rows = looseMask.rows;
    const int cols = profile.cols;
    std::vector<int> full;
    for (int c = 0; c < cols; ++c) {
        if (profile.at<int>(0, c) >= rows - 1) {
            full.push_back(c);
        }
    }
    std::vector<int> ends;
    for (size_t k = 0; k < full.size(); ++k) {
        if (k + 1 == full.size() || full[k + 1] != full[k] + 1) {
            ends.push_back(full[k]);
        }
    }
    // Minima of the profile over columns [from, to), as offsets from `from`.
    auto minimaOver = [&](int from, int to) {
        from = std::max(from, 0);
        to = std::min(to, cols);
        if (to <= from) {
            return std::vector<int>();
        }
        return findLocalExtrema(profile(cv::Rect(from, 0, to - from, 1)), true);
    };
    std::vector<int> ranges;
    for (size_t j = 0; j < ends.size(); ++j) {
        const int end = ends[j];
        int left = j == 0 ? 0 : ends[j - 1];
        if (end > kEdgeColumns) {
            const std::vector<int> minima = minimaOver(left, end);
            if (!minima.empty()) {
                left += minima.back();
            }
        }
        int right = j + 1 < ends.size() ? ends[j + 1] : cols - kEdgeColumns;
        if (end < cols - kEdgeColumns) {
            const std::vector<int> minima = minimaOver(end, right);
            if (!minima.empty()) {
                right = end + minima.front();
            }
        } else {
            right = cols - 1;
        }
        ranges.push_back(left);
        ranges.push_back(right);
    }
    return ranges;
}

std::vector<int> findLocalExtrema(const cv::Mat& row, bool minima) {
    std::vector<int> found;
    const int cols = static_cast<int>(row.total());
    if (row.empty() || row.type() != CV_32S) {
        return found;
    }
    auto beyond = [minima](int a, int b) { return minima ? a < b : a > b; };
    bool falling = false;
    for (int c = 1; c + 1 < cols; ++c) {
        const int value = row.at<int>(c);
        if (beyond(value, row.at<int>(c - 1))) {
            falling = true;
        }
        if (falling && beyond(value, row.at<int>(c + 1))) {
            found.push_back(c);
            falling = false;
        }
    }
    return found;
}

ContourBoxes DetectSymbols::contourCandidates(float minHeightShare, const cv::Mat& mask) {
    std::vector<SymbolCand> narrow;
    std::vector<SymbolCand> wide;
    const int rows = mask.rows;
    const int cols = mask.cols;
    if (mask.empty() || mask.type() != CV_8UC1) {
        return {narrow, wide, 0.0f, 0.0f};
    }
    cv::Mat work = mask.clone();
    work.row(0).setTo(0);
    work.row(rows - 1).setTo(0);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(work, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    float heightSum = 0.0f;
    float widthSum = 0.0f;
    for (const std::vector<cv::Point>& contour : contours) {
        const cv::Rect bounds = cv::boundingRect(contour);
        const float ratio = static_cast<float>(bounds.width) / static_cast<float>(bounds.height);
        const float heightShare = static_cast<float>(bounds.height) / static_cast<float>(rows);
        if (bounds.width <= kMaxThinWidth || bounds.height <= kMaxLowHeight || ratio < kMinContourRatio ||
            heightShare < minHeightShare || heightShare > kMaxHeightShare || bounds.x <= 0 ||
            bounds.x + bounds.width >= cols || bounds.y <= 0 || bounds.y + bounds.height >= rows ||
            isInnerContour(mask, contour, bounds.x)) {
            continue;
        }
        if (ratio <= kMaxNarrowRatio) {
            narrow.push_back(makeBox(bounds));
            heightSum += static_cast<float>(bounds.height);
            widthSum += static_cast<float>(bounds.width);
        } else {
            wide.push_back(makeBox(bounds));
        }
    }
    const float count = static_cast<float>(std::max<size_t>(narrow.size(), 1));
    const float meanHeight = narrow.empty() ? 0.0f : heightSum / count;
    const float meanWidth = narrow.empty() ? 0.0f : widthSum / count;
    return {narrow, wide, meanHeight, meanWidth};
}

bool DetectSymbols::isInnerContour(const cv::Mat& mask, const std::vector<cv::Point>& contour, int x) {
    for (const cv::Point& point : contour) {
        if (point.x == x) {
            const bool inside = x - 1 >= 0 && x - 1 < mask.cols && point.y >= 0 && point.y < mask.rows;
            return inside && mask.at<uchar>(point.y, x - 1) == 255;
        }
    }
    return false;
}

bool DetectSymbols::containsBox(const SymbolCand& a, const SymbolCand& b) {
    return b.x >= a.x && b.y >= a.y && b.x2 <= a.x2 && b.y2 <= a.y2;
}

namespace {

// A gap of the text line that addMissedSymbols searches, with the boxes added
// into it so far.
struct MissedGap {
    int anchor;  // -1 head, n - 1 tail, else the box left of the gap
    std::vector<size_t> added;
};

// The search for missed symbols runs three passes over other masks: a mask of
// a small mean offset, the same eroded by a centred square, and a mask of a
// large offset eroded by a smaller square.
constexpr int kMissedPasses = 3;
constexpr int kFirstPassOffset = 3;
constexpr int kFirstErosionSide = 3;
constexpr int kLastPassOffset = 15;
constexpr int kLastErosionSide = 2;

// Gaps searched: a head wider than this many mean widths, a tail wider than
// this many widths of the last box.
constexpr float kOpenHeadWidths = 2.0f;
constexpr double kOpenTailWidths = 1.1;

// A candidate fills a gap when more than kMinGapCover of its width lies in the
// gap, its height and bottom stray from the expected ones by less than these
// shares of the expected height, its ratio is at least kMinLastPassRatio in
// the last pass and kMinEndRatio at the line ends, and in the tail it is at
// least kMinTailWidthShare of the last box wide.
constexpr double kMinGapCover = 0.8;
constexpr double kMaxHeightStray = 0.5;
constexpr double kMaxBottomStray = 0.45;
constexpr double kMinLastPassRatio = 0.3;
constexpr double kMinEndRatio = 0.18;
constexpr double kMinTailWidthShare = 0.5;

// A box added by a repair takes the first candidate overlapping it by more
// than this share of its height.
constexpr double kMarkedOverlapShare = 0.7;

// Work mask of one pass of the search for missed symbols.
cv::Mat missedPassMask(const cv::Mat& gray, const cv::Mat& passZero, int pass, int block, bool tailOpen) {
    if (pass == 0) {
        return adaptiveMask(gray, block, kFirstPassOffset);
    }
    cv::Mat eroded;
    if (pass == 1) {
        cv::erode(passZero, eroded, cv::getStructuringElement(cv::MORPH_RECT, {kFirstErosionSide, kFirstErosionSide}),
                  {1, 1});
        return eroded;
    }
    cv::erode(adaptiveMask(gray, block, kLastPassOffset), eroded,
              cv::getStructuringElement(cv::MORPH_RECT, {kLastErosionSide, kLastErosionSide}), {0, 0});
    if (tailOpen) {
        eroded.col(eroded.cols - 1).setTo(0);
    }
    return eroded;
}

}  // namespace

void DetectSymbols::addMissedSymbols(const cv::Mat& gray, const cv::Mat& /*strictMask*/,
                                     std::vector<SymbolCand>& symbolsCands, float minHeightShare, float meanWidth,
                                     int block) {
    assert(symbolsCands.size() > 0);
    if (symbolsCands.empty()) {
        return;
    }
    std::vector<SymbolCand>& boxes = symbolsCands;
    const int count = static_cast<int>(boxes.size());
    std::vector<MissedGap> gaps;
    bool tailOpen = false;
    if (static_cast<float>(boxes[0].x) > kOpenHeadWidths * meanWidth) {
        gaps.push_back({-1, {}});
    }
    for (int k = 0; k + 1 < count; ++k) {
        if (isWideGap(boxes[k], boxes[k + 1])) {
            gaps.push_back({k, {}});
        }
    }
    if (gray.cols - boxes[count - 1].x2 > kOpenTailWidths * boxes[count - 1].w) {
        gaps.push_back({count - 1, {}});
        tailOpen = true;
    }
    std::vector<int> marked;
    for (int k = 0; k + 1 < count; ++k) {
        if (boxes[k].addedMark == 1.0f) {
            marked.push_back(k);
        }
    }
    if (gaps.empty() && marked.empty()) {
        return;
    }
    bool changed = false;
    cv::Mat passZero;
    for (int pass = 0; pass < kMissedPasses; ++pass) {
        if (pass > 0 && gaps.empty()) {
            break;
        }
        const cv::Mat work = missedPassMask(gray, passZero, pass, block, tailOpen);
        if (pass == 0) {
            passZero = work;
        }
        const std::vector<SymbolCand> found = std::get<0>(contourCandidates(minHeightShare, work));
        for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) {
            int expectedHeight, expectedBottom, gapLeft, gapRight, lineKey;
            const bool head = gap->anchor < 0;
            const bool tail = gap->anchor == count - 1;
            const SymbolCand anchor = boxes[head ? 0 : static_cast<size_t>(gap->anchor)];
            if (head) {
                expectedHeight = anchor.h;
                expectedBottom = anchor.y + anchor.h;
                gapLeft = 0;
                gapRight = anchor.x;
            } else if (tail) {
                expectedHeight = anchor.h;
                expectedBottom = anchor.y + anchor.h;
                gapLeft = anchor.x2;
                gapRight = gray.cols;
            } else {
                const SymbolCand& next = boxes[static_cast<size_t>(gap->anchor) + 1];
                expectedHeight = (anchor.h + next.h) / 2;
                expectedBottom = (anchor.y + anchor.h + next.y + next.h) / 2;
                gapLeft = anchor.x2;
                gapRight = next.x;
            }
            lineKey = anchor.lineKey;
            for (const SymbolCand& candidate : found) {
                if (candidate.x >= gapRight || candidate.x2 <= gapLeft ||
                    std::min(gapRight, candidate.x2) - std::max(gapLeft, candidate.x) <=
                        kMinGapCover * (candidate.x2 - candidate.x) ||
                    std::abs(candidate.h - expectedHeight) >= kMaxHeightStray * expectedHeight ||
                    std::abs(candidate.y + candidate.h - expectedBottom) >= kMaxBottomStray * expectedHeight ||
                    (pass == kMissedPasses - 1 && candidate.ratio < kMinLastPassRatio) ||
                    ((head || tail) && candidate.ratio < kMinEndRatio) ||
                    (tail && candidate.w < kMinTailWidthShare * anchor.w)) {
                    continue;
                }
                const bool apart = std::all_of(gap->added.begin(), gap->added.end(),
                                               [&](size_t a) { return overlapX(candidate, boxes[a]) <= 0; });
                if (!apart) {
                    continue;
                }
                SymbolCand added = candidate;
                added.lineKey = lineKey;
                boxes.push_back(added);
                gap->added.push_back(boxes.size() - 1);
                changed = true;
            }
        }
        for (auto mark = marked.rbegin(); mark != marked.rend(); ++mark) {
            SymbolCand& box = boxes[static_cast<size_t>(*mark)];
            for (const SymbolCand& candidate : found) {
                if (overlapX(box, candidate) > kMarkedOverlapShare * box.h) {
                    box.x = candidate.x;
                    box.y = candidate.y;
                    box.w = candidate.w;
                    box.h = candidate.h;
                    box.x2 = candidate.x2;
                    box.y2 = candidate.y2;
                    changed = true;
                    break;
                }
            }
        }
    }
    if (changed) {
        sortByX(boxes);
    }
}

}  // namespace ORVEX2
