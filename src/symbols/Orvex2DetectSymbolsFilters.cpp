// Outlier filters of the classic segmentation: remove boxes that are frame
// parts, bolts, crop edges or strokes of broken symbols, and correct short
// bottoms, by comparing each box with its neighbours and image measurements.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "symbols/Orvex2DetectSymbols.h"
#include "symbols/SegmentationHelpers.h"

namespace ORVEX2 {

namespace {

// Fewest boxes the projection filter needs; the first-box checks skip lists
// of up to kMaxBoxesWithoutFirstCheck boxes.
constexpr int kMinProjectionBoxes = 4;
constexpr int kMaxBoxesWithoutFirstCheck = 3;

// Where a box stands in the list, for the test of thin detached boxes: line
// starts look at the two boxes to their right, line ends at those to the left.
constexpr int kInnerBox = 0;
constexpr int kLastBox = 1;
constexpr int kLineStartBox = 2;
constexpr int kLineEndBox = 3;
constexpr int kFirstBox = 4;

// Boxes up to this ratio (width per height) count as thin strokes.
constexpr double kThinRatio = 0.3;

// filterByProjection: a box narrower than kNarrowBoxShare of the mean width and
// taller than kTallFactor times the mean height is a frame part; a thin box in
// the top kBorderRows rows or on the bottom row touching ink is a border;
// a box whose profile peak is within kFullProfileGap of the crop height
// is a frame column, and so is the first one within kFirstProfileGap that
// is more than kFirstTallShare taller than the mean.
constexpr float kNarrowBoxShare = 0.6f;
constexpr float kTallFactor = 1.2f;
constexpr int kBorderRows = 2;
constexpr double kFullProfileGap = 0.01;
constexpr double kFirstProfileGap = 3.0;
constexpr double kFirstTallShare = 0.1;
// Text line keys at least this far apart mark a line change.
constexpr int kLineKeyStep = 2;
// Thin boxes (under kVeryThinRatio, or narrow and under kNarrowThinRatio)
// go when their profile peak passes kPeakRowShare of the rows and the mean
// height stays under kPeakHeightShare of that peak.
constexpr float kVeryThinRatio = 0.25f;
constexpr double kNarrowThinRatio = 0.38;
constexpr double kPeakRowShare = 0.85;
constexpr double kPeakHeightShare = 0.78;

// detachedFromRow: the row's own gap is under kRowGapShare of a row box's
// width, the gap to the row over kDetachedGapShare of it and the ratio of the
// two under kGapRatio; the box sits more than kMinRowOffset pixels and
// kRowOffsetShare of the row box's height off the row.
constexpr double kRowGapShare = 0.4;
constexpr double kDetachedGapShare = 0.7;
constexpr float kGapRatio = 0.5f;
constexpr int kMinRowOffset = 5;
constexpr double kRowOffsetShare = 0.4;

// checkFirstHeight: a first box whose height strays from the mean by more
// than kFirstHeightStray goes; one past kFirstHeightDoubt goes too when its
// x + h differs from the second box's by more than kSecondOffsetShare.
constexpr double kFirstHeightStray = 0.4;
constexpr double kFirstHeightDoubt = 0.3;
constexpr double kSecondOffsetShare = 0.7;

// checkFirstBrightness: the check needs a first box lower than
// kMaxFirstHeightShare of the crop and boxes spanning kMinSpanShare of its
// rows; a first box whose bottom lies kBottomMargin of the mean height
// outside the others' goes, and so does one much darker (bright columns at
// most kDarkShare of each other box's, and at least kDarkGap fewer) on the
// stretched crop thresholded at kBrightLevel.
constexpr double kMaxFirstHeightShare = 0.7;
constexpr double kMinSpanShare = 0.65;
constexpr double kBottomMargin = 0.3;
constexpr int kBrightLevel = 190;
constexpr double kBrightTolerance = 0.01;
constexpr double kDarkShare = 0.3;
constexpr double kDarkGap = 1.0;

// checkLineEnds: lines need more than kMinLineSpan boxes after their first;
// an end box whose bottom lies more than kEndBottomStray of the mean height
// from both lines' mean bottoms, which stray less than kLineBottomStray,
// is a misfit.
constexpr int kMinLineSpan = 3;
constexpr double kEndBottomStray = 0.25;
constexpr double kLineBottomStray = 0.15;

// checkEndSymbols: needs more than kMinEndCheckBoxes boxes. A box is flat when
// its deviation is under kFlatDeviation of the mean, or under
// kBrightFlatDeviation while brighter than kBrightMean of the mean. An end box
// goes when its darkness passes kMaxDarkFactor or falls under the end's lower
// bound of the mean darkness, or when past kDarkDoubt it lies within
// kEndMarginShare of a mean width of the crop end and a full half column shows
// it to be a frame part. A thin inner box brighter than kThinBrightMean of the
// mean goes.
constexpr int kMinEndCheckBoxes = 4;
constexpr double kFlatDeviation = 0.6;
constexpr double kBrightFlatDeviation = 0.75;
constexpr double kBrightMean = 1.3;
constexpr double kMaxDarkFactor = 1.6;
constexpr double kMinTailDark = 0.6;
constexpr double kMinHeadDark = 0.5;
constexpr double kDarkDoubt = 1.2;
constexpr double kEndMarginShare = 0.2;
constexpr double kThinBrightMean = 1.15;

// fullHalfColumns: the first column found when none is.
constexpr int kNoColumn = 10000;

// alignShortBottoms: a box under kShortBottomShare of its left neighbour's height,
// between neighbours whose heights differ by less than kEvenShare, gets their
// mean bottom when its own is more than kBottomStray of that height off.
constexpr double kShortBottomShare = 0.7;
constexpr double kEvenShare = 0.1;
constexpr double kBottomStray = 0.2;

// removeTallOutliers: taller than kTallOutlier times both neighbours and
// narrower than kNarrowOutlier of both, or thinner than kTallThinRatio and
// taller than kThinOutlier times both.
constexpr double kTallOutlier = 1.3;
constexpr double kNarrowOutlier = 0.9;
constexpr double kTallThinRatio = 0.2;
constexpr double kThinOutlier = 1.1;

void eraseAt(std::vector<SymbolCand>& boxes, size_t k) { boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(k)); }

// Largest profile value over the box's columns (clipped to the profile).
int profileMax(const cv::Mat& profile, const SymbolCand& box) {
    int largest = 0;
    const int from = std::max(box.x, 0);
    const int to = std::min(box.x + box.w, profile.cols);
    for (int c = from; c < to; ++c) {
        largest = std::max(largest, profile.at<int>(0, c));
    }
    return largest;
}

// Mean of a one-row int image over the box's columns; 0 when none lies inside.
double columnMean(const cv::Mat& sums, const SymbolCand& box) {
    const int from = std::max(box.x, 0);
    const int to = std::min(box.x + box.w, sums.cols);
    if (to <= from) {
        return 0.0;
    }
    double total = 0.0;
    for (int c = from; c < to; ++c) {
        total += sums.at<int>(0, c);
    }
    return total / (to - from);
}

// Whether row `row` of the mask holds 255 in some column of the box.
bool inkInRow(const cv::Mat& mask, int row, const SymbolCand& box) {
    if (row < 0 || row >= mask.rows) {
        return false;
    }
    const int from = std::max(box.x, 0);
    const int to = std::min(box.x2, mask.cols);
    for (int c = from; c < to; ++c) {
        if (mask.at<uchar>(row, c) == 255) {
            return true;
        }
    }
    return false;
}

// Removal test for a thin box set apart from a tight row of neighbours.
bool detachedFromRow(int gapToRow, int gapInRow, int offsetY, int rowWidth, int rowHeight) {
    return gapInRow < kRowGapShare * rowWidth && gapToRow > kDetachedGapShare * rowWidth &&
           static_cast<float>(gapInRow) / static_cast<float>(gapToRow) < kGapRatio &&
           std::abs(offsetY) > kMinRowOffset && std::abs(offsetY) > kRowOffsetShare * rowHeight;
}

}  // namespace

void DetectSymbols::filterByProjection(float meanHeight, std::vector<SymbolCand>& boxes, const cv::Mat& profile,
                                       int rows, const cv::Mat& strictMask) {
    if (boxes.size() < kMinProjectionBoxes) {
        return;
    }
    float widthSum = 0.0f;
    for (const SymbolCand& box : boxes) {
        widthSum += static_cast<float>(box.w);
    }
    const float averageWidth = widthSum / static_cast<float>(boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
        if (static_cast<float>(boxes[k].w) < kNarrowBoxShare * averageWidth &&
            static_cast<float>(boxes[k].h) > kTallFactor * meanHeight) {
            eraseAt(boxes, k);
            break;
        }
    }
    for (size_t k = boxes.size(); k-- > 0;) {
        const SymbolCand& box = boxes[k];
        const bool touchesBorder = (box.y2 == rows - 1 && inkInRow(strictMask, strictMask.rows - 1, box)) ||
                                   (box.y < kBorderRows && inkInRow(strictMask, 0, box));
        if (box.ratio < kThinRatio && touchesBorder) {
            eraseAt(boxes, k);
            continue;
        }
        const double gap = std::fabs(static_cast<double>(profileMax(profile, box) - rows));
        if (gap < kFullProfileGap ||
            (k == 0 && gap < kFirstProfileGap && (box.h - meanHeight) / meanHeight > kFirstTallShare)) {
            eraseAt(boxes, k);
        }
    }
    for (size_t k = boxes.size(); k-- > 0;) {
        const size_t count = boxes.size();
        const SymbolCand& box = boxes[k];
        int position = kInnerBox;
        if (k == count - 1) {
            position = kLastBox;
        }
        if (k >= 1 && k + 2 < count && std::abs(box.lineKey - boxes[k - 1].lineKey) >= kLineKeyStep) {
            position = kLineStartBox;
        }
        if (k >= 2 && k + 2 < count && std::abs(box.lineKey - boxes[k + 1].lineKey) >= kLineKeyStep) {
            position = kLineEndBox;
        }
        if (k == 0) {
            position = kFirstBox;
        }
        if (position == kInnerBox || !(box.ratio < kThinRatio)) {
            continue;
        }
        bool detached = false;
        if (position == kLineStartBox || position == kFirstBox) {
            // Looking right needs two boxes there.
            if (k + 2 < count) {
                const SymbolCand& next = boxes[k + 1];
                detached = detachedFromRow(next.x - box.x2, boxes[k + 2].x - next.x2, next.y - box.y, next.w, next.h);
            }
        } else if (k >= 2) {
            const SymbolCand& previous = boxes[k - 1];
            detached = detachedFromRow(box.x - previous.x2, previous.x - boxes[k - 2].x2, previous.y - box.y,
                                       previous.w, previous.h);
        }
        if (detached) {
            eraseAt(boxes, k);
        }
    }
    for (size_t k = boxes.size(); k-- > 0;) {
        const SymbolCand& box = boxes[k];
        const bool thin = box.ratio < kVeryThinRatio ||
                          (static_cast<float>(box.w) < kNarrowBoxShare * averageWidth && box.ratio < kNarrowThinRatio);
        if (!thin) {
            continue;
        }
        const int peak = profileMax(profile, box);
        if (peak > kPeakRowShare * rows && meanHeight < kPeakHeightShare * peak) {
            eraseAt(boxes, k);
        }
    }
}

void DetectSymbols::checkFirstHeight(float meanHeight, std::vector<SymbolCand>& boxes) {
    if (boxes.size() <= kMaxBoxesWithoutFirstCheck) {
        return;
    }
    const float heightStray = std::fabs(static_cast<float>(boxes[0].h) - meanHeight);
    if (heightStray > kFirstHeightStray * meanHeight) {
        eraseAt(boxes, 0);
    } else if (heightStray > kFirstHeightDoubt * meanHeight) {
        const int secondOffset = std::abs((boxes[0].x + boxes[0].h) - (boxes[1].x + boxes[1].h));
        if (secondOffset > kSecondOffsetShare * meanHeight) {
            eraseAt(boxes, 0);
        }
    }
}

void DetectSymbols::checkFirstBrightness(float meanWidth, float meanHeight, const cv::Mat& gray,
                                         std::vector<SymbolCand>& boxes) {
    if (boxes.size() <= kMaxBoxesWithoutFirstCheck || boxes[0].h > kMaxFirstHeightShare * gray.rows ||
        static_cast<float>(boxes[0].x) > meanWidth) {
        return;
    }
    int top = boxes[0].y;
    int bottom = boxes[0].y + boxes[0].h;
    for (const SymbolCand& box : boxes) {
        top = std::min(top, box.y);
        bottom = std::max(bottom, box.y + box.h);
    }
    int lowestBottom = boxes[1].y;
    int highestBottom = boxes[1].y2;
    for (size_t k = 2; k < boxes.size(); ++k) {
        lowestBottom = std::min(lowestBottom, boxes[k].y2);
        highestBottom = std::max(highestBottom, boxes[k].y2);
    }
    if (bottom - top < kMinSpanShare * gray.rows) {
        return;
    }
    const SymbolCand& first = boxes[0];
    if (first.y2 > highestBottom + kBottomMargin * meanHeight || first.y2 < lowestBottom - kBottomMargin * meanHeight) {
        eraseAt(boxes, 0);
        return;
    }
    cv::Mat stretched;
    cv::normalize(gray, stretched, 0, 255, cv::NORM_MINMAX);
    cv::threshold(stretched, stretched, kBrightLevel, 255, cv::THRESH_BINARY);
    const cv::Mat bright = columnSums(stretched, cv::Rect(0, 0, gray.cols, gray.rows));
    const double firstBright = columnMean(bright, first);
    for (size_t k = 1; k < boxes.size(); ++k) {
        const double otherBright = columnMean(bright, boxes[k]);
        if (!(firstBright + kBrightTolerance <= kDarkShare * otherBright && firstBright <= otherBright - kDarkGap)) {
            return;
        }
    }
    eraseAt(boxes, 0);
}

int DetectSymbols::checkLineEnds(float meanHeight, std::vector<SymbolCand>& boxes) {
    const size_t count = boxes.size();
    size_t firstEnd = count;
    for (size_t k = 0; k + 1 < count; ++k) {
        if (boxes[k].lineKey != boxes[k + 1].lineKey) {
            firstEnd = k;
            break;
        }
    }
    if (firstEnd == count) {
        return 1;
    }
    const size_t firstStart = 0;
    const size_t secondStart = firstEnd + 1;
    const size_t secondEnd = count - 1;
    if (firstEnd - firstStart < kMinLineSpan || secondEnd - secondStart < kMinLineSpan) {
        return 2;
    }
    // Mean bottom of boxes [from, to] and the largest deviation from it.
    auto bottoms = [&](size_t from, size_t to) {
        float sum = 0.0f;
        for (size_t k = from; k <= to; ++k) {
            sum += static_cast<float>(boxes[k].y + boxes[k].h);
        }
        const float mean = sum / static_cast<float>(to - from + 1);
        float deviation = 0.0f;
        for (size_t k = from; k <= to; ++k) {
            deviation = std::max(deviation, std::fabs(static_cast<float>(boxes[k].y + boxes[k].h) - mean));
        }
        return std::pair<float, float>(mean, deviation);
    };
    // Each end box left out of its own line: {box, first line bounds, second line bounds}.
    const std::array<std::array<size_t, 5>, 4> ends = {{{firstStart, firstStart + 1, firstEnd, secondStart, secondEnd},
                                                        {firstEnd, firstStart, firstEnd - 1, secondStart, secondEnd},
                                                        {secondStart, firstStart, firstEnd, secondStart + 1, secondEnd},
                                                        {secondEnd, firstStart, firstEnd, secondStart, secondEnd - 1}}};
    int misfits = 0;
    size_t misfit = 0;
    for (const auto& end : ends) {
        const float own = static_cast<float>(boxes[end[0]].y + boxes[end[0]].h);
        const auto [mean1, deviation1] = bottoms(end[1], end[2]);
        const auto [mean2, deviation2] = bottoms(end[3], end[4]);
        if (std::fabs(own - mean1) > kEndBottomStray * meanHeight &&
            std::fabs(own - mean2) > kEndBottomStray * meanHeight && deviation1 < kLineBottomStray * meanHeight &&
            deviation2 < kLineBottomStray * meanHeight) {
            ++misfits;
            misfit = end[0];
        }
    }
    if (misfits == 1) {
        eraseAt(boxes, misfit);
    }
    return 2;
}

void DetectSymbols::checkEndSymbols(float meanWidth, const cv::Mat& gray, std::vector<SymbolCand>& boxes) {
    const size_t count = boxes.size();
    if (count <= kMinEndCheckBoxes) {
        return;
    }
    const bool headNear = static_cast<float>(boxes[0].x) < meanWidth;
    const bool tailNear = static_cast<float>(gray.cols - boxes[count - 1].x2) < meanWidth;
    std::vector<size_t> thin;
    for (size_t k = 1; k + 1 < count; ++k) {
        if (boxes[k].ratio < kThinRatio) {
            thin.push_back(k);
        }
    }
    if (!headNear && !tailNear && thin.empty()) {
        return;
    }
    cv::Mat darkness;
    cv::Mat(255 - gray).convertTo(darkness, CV_8U, 1.0 / gray.rows);
    cv::Mat profile;
    cv::reduce(darkness, profile, 0, cv::REDUCE_SUM, CV_32S);
    std::vector<double> dark(count);
    std::vector<float> means(count);
    std::vector<float> deviations(count);
    double darkSum = 0.0;
    float deviationSum = 0.0f;
    float meanSum = 0.0f;
    for (size_t k = 0; k < count; ++k) {
        const SymbolCand& box = boxes[k];
        const cv::Rect region = clipRegion(gray, cv::Rect(box.x, box.y, box.w, box.h));
        cv::Scalar mean, deviation;
        if (!region.empty()) {
            cv::meanStdDev(gray(region), mean, deviation);
        }
        means[k] = static_cast<float>(mean[0]);
        deviations[k] = static_cast<float>(deviation[0]);
        dark[k] = columnMean(profile, box);
        if ((k == 0 && headNear) || (k == count - 1 && tailNear)) {
            continue;
        }
        darkSum += dark[k];
        deviationSum += deviations[k];
        meanSum += means[k];
    }
    const int innerCount = static_cast<int>(count) - (headNear ? 1 : 0) - (tailNear ? 1 : 0);
    const double meanDark = darkSum / innerCount;
    const float meanDeviation = deviationSum / static_cast<float>(innerCount);
    const float meanBrightness = meanSum / static_cast<float>(innerCount);
    auto flat = [&](size_t k) {
        return deviations[k] < kFlatDeviation * meanDeviation ||
               (deviations[k] < kBrightFlatDeviation * meanDeviation && means[k] > kBrightMean * meanBrightness);
    };
    if (tailNear) {
        const double tail = dark[count - 1];
        const SymbolCand& last = boxes[count - 1];
        bool remove = tail > kMaxDarkFactor * meanDark || tail < kMinTailDark * meanDark || flat(count - 1);
        if (!remove && tail > kDarkDoubt * meanDark && gray.cols - last.x2 < kEndMarginShare * meanWidth) {
            const int from = boxes[count - 2].x2 + 1;
            const cv::Rect region = clipRegion(gray, cv::Rect(from, 0, gray.cols - from, gray.rows));
            if (!region.empty()) {
                const int fullFrom = fullHalfColumns(gray(region)).first;
                remove = from + fullFrom < last.x2;
            }
        }
        if (remove) {
            eraseAt(boxes, count - 1);
        }
    }
    for (auto thinBox = thin.rbegin(); thinBox != thin.rend(); ++thinBox) {
        if (means[*thinBox] > kThinBrightMean * meanBrightness) {
            eraseAt(boxes, *thinBox);
        }
    }
    if (headNear && !boxes.empty()) {
        const double head = dark[0];
        bool remove = head > kMaxDarkFactor * meanDark || head < kMinHeadDark * meanDark || flat(0);
        if (!remove && head > kDarkDoubt * meanDark && boxes[0].x < kEndMarginShare * meanWidth && boxes.size() > 1) {
            const cv::Rect region = clipRegion(gray, cv::Rect(0, 0, boxes[1].x - 1, gray.rows));
            if (!region.empty()) {
                remove = boxes[0].x < fullHalfColumns(gray(region)).second;
            }
        }
        if (remove) {
            eraseAt(boxes, 0);
        }
    }
}

std::pair<int, int> DetectSymbols::fullHalfColumns(const cv::Mat& image) {
    const int topRows = image.rows / 2;
    const int bottomRows = image.rows - topRows;
    int first = kNoColumn;
    int last = -1;
    if (image.empty() || image.type() != CV_8UC1) {
        return {first, last};
    }
    for (int c = 0; c < image.cols; ++c) {
        int topSum = 0;
        int bottomSum = 0;
        for (int r = 0; r < image.rows; ++r) {
            (r < topRows ? topSum : bottomSum) += image.at<uchar>(r, c);
        }
        if (topSum == topRows || bottomSum == bottomRows) {
            first = std::min(first, c);
            last = c;
        }
    }
    return {first, last};
}

void DetectSymbols::alignShortBottoms(std::vector<SymbolCand>& boxes) {
    for (size_t k = boxes.size() >= 2 ? boxes.size() - 2 : 0; k >= 1; --k) {
        const SymbolCand& before = boxes[k - 1];
        const SymbolCand& after = boxes[k + 1];
        SymbolCand& box = boxes[k];
        if (box.h < kShortBottomShare * before.h && std::abs(before.h - after.h) < kEvenShare * before.h) {
            const float meanBottom = static_cast<float>(before.y2 + after.y2) / 2.0f;
            if (std::fabs(box.y2 - meanBottom) > kBottomStray * before.h) {
                box.y2 = static_cast<int>(meanBottom);
                box.h = box.y2 - box.y;
            }
        }
    }
}

void DetectSymbols::removeTallOutliers(std::vector<SymbolCand>& boxes) {
    for (size_t k = boxes.size() >= 2 ? boxes.size() - 2 : 0; k >= 1; --k) {
        const SymbolCand& before = boxes[k - 1];
        const SymbolCand& after = boxes[k + 1];
        const SymbolCand& box = boxes[k];
        const bool tallAndNarrow = box.h > kTallOutlier * after.h && box.h > kTallOutlier * before.h &&
                                   box.w < kNarrowOutlier * after.w && box.w < kNarrowOutlier * before.w;
        const bool thinAndTall = box.ratio < kTallThinRatio && box.h > kThinOutlier * after.h &&
                                 box.h > kThinOutlier * before.h;
        if (tallAndNarrow || thinAndTall) {
            eraseAt(boxes, k);
        }
    }
}

}  // namespace ORVEX2
