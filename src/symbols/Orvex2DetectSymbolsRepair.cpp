// Repairs of the classic segmentation: split double-width boxes, put boxes
// into gaps and join the pieces of broken symbols.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "symbols/Orvex2DetectSymbols.h"
#include "symbols/SegmentationHelpers.h"

namespace ORVEX2 {

namespace {

// A row holds ink when its mask sum passes the larger of kMinRowInk and
// kRowInkShare of the columns (less one for a split half).
constexpr float kMinRowInk = 0.99f;
constexpr float kRowInkShare = 0.05f;

// splitWideBox: a wide box within kMaxWideHeightStray of the mean height and
// kMinSplitWidth to kMaxSplitWidth times the mean of the two widest boxes,
// whose least-ink column lies within kMaxCutOffset of its width from the
// middle; each half is kept when its ink rows span more than kMinHalfExtent
// of its height.
constexpr double kMaxWideHeightStray = 0.4;
constexpr double kMinSplitWidth = 1.7;
constexpr double kMaxSplitWidth = 2.7;
constexpr double kMaxCutOffset = 0.1;
constexpr double kMinHalfExtent = 0.7;

// insertWideBoxes: a wide box under kMaxInsertRatio that is wider than the
// mean width fits a gap; at the line ends it needs more than kEndRoomShare
// of the crop width free.
constexpr float kMaxInsertRatio = 1.2f;
constexpr double kEndRoomShare = 0.1;

// fillMiddleGaps: the middle of a gap holds a symbol when at least
// kMinInkRowShare of its rows and kMinInkRowWidth of a symbol width in one
// row are ink, and its ink rows span more than 1 / kMaxGapToExtent of the rows.
constexpr double kMinInkRowShare = 0.6;
constexpr double kMinInkRowWidth = 0.5;
constexpr float kMaxGapToExtent = 1.5f;

// Narrow pairs: both boxes under kNarrowPairWidth of the mean width (the
// larger under kWiderPairWidth), together under kPairWidth, with tops less
// than kMaxTopShift and bottoms at most kMaxBottomShift pixels apart;
// touching pairs also need bottoms within kBottomAgreement of their
// neighbours' heights. The first narrow pair: both under kFirstPairWidth.
constexpr float kWiderPairWidth = 0.9f;
constexpr float kNarrowPairWidth = 0.7f;
constexpr double kPairWidth = 1.5;
constexpr int kMaxTopShift = 3;
constexpr int kMaxBottomShift = 2;
constexpr double kBottomAgreement = 0.1;
constexpr double kFirstPairWidth = 0.7;
// The first narrow pair joins when no column between the two holds at most
// kMaxBreakInk pixels of the mask of this mean offset.
constexpr int kJoinMaskOffset = 3;
constexpr int kMaxBreakInk = 1;

// fillGapsFromList: gaps narrower than kMaxListGap reference widths take a box
// of the other list overlapping more than kMinListCover of the gap.
constexpr float kMaxListGap = 2.0f;
constexpr double kMinListCover = 0.5;

// A box added by a repair over the given columns and rows.
SymbolCand addedBox(int x, int y, int w, int h, float ratio, int lineKey) {
    SymbolCand box = makeBox({x, y, w, h});
    box.ratio = ratio;
    box.lineKey = lineKey;
    box.addedMark = 1.0f;
    return box;
}

// Walks the neighbouring pairs of the list as it stood on entry; every pair
// whose gap is wider than 1.2 times both boxes is handed to gapBox, which may
// give a box for the gap. The boxes given are appended, then the list is
// sorted by x.
template <typename GapBox>
void fillWideGaps(std::vector<SymbolCand>& boxes, GapBox gapBox) {
    const size_t count = boxes.size();
    bool appended = false;
    for (size_t k = 0; k + 1 < count; ++k) {
        const SymbolCand left = boxes[k];
        const SymbolCand right = boxes[k + 1];
        if (!isWideGap(left, right)) {
            continue;
        }
        if (const std::optional<SymbolCand> box = gapBox(left, right, right.x - left.x2)) {
            boxes.push_back(*box);
            appended = true;
        }
    }
    if (appended) {
        sortByX(boxes);
    }
}

// Joins b into a: the union of both, ratio recomputed.
void mergeInto(SymbolCand& a, const SymbolCand& b) {
    a.y = std::min(a.y, b.y);
    a.y2 = std::max(a.y2, b.y2);
    a.h = a.y2 - a.y;
    a.x2 = b.x2;
    a.w = a.x2 - a.x;
    a.ratio = static_cast<float>(a.w) / static_cast<float>(a.h);
}

}  // namespace

std::pair<int, int> DetectSymbols::rowExtent(float threshold, const cv::Mat& sums) {
    int first = -1;
    int last = -1;
    const int count = static_cast<int>(sums.total());
    for (int r = 0; r < count; ++r) {
        if (static_cast<float>(sums.at<int>(r)) > threshold) {
            if (first == -1) {
                first = r;
            }
            last = r;
        }
    }
    return {first, last};
}

void DetectSymbols::splitWideBox(float meanHeight, const cv::Mat& strictMask, std::vector<SymbolCand> wide,
                                 std::vector<SymbolCand>& boxes) {
    wide.erase(std::remove_if(wide.begin(), wide.end(),
                              [meanHeight](const SymbolCand& wideBox) {
                                  return std::fabs(wideBox.h - meanHeight) > kMaxWideHeightStray * meanHeight;
                              }),
               wide.end());
    if (wide.size() != 1 || boxes.size() <= 2) {
        return;
    }
    const SymbolCand wideBox = wide.front();
    std::vector<int> widths;
    for (const SymbolCand& box : boxes) {
        widths.push_back(box.w);
    }
    std::sort(widths.begin(), widths.end());
    const float widestMean = static_cast<float>(widths[widths.size() - 1] + widths[widths.size() - 2]) / 2.0f;
    if (wideBox.w < kMinSplitWidth * widestMean || wideBox.w > kMaxSplitWidth * widestMean) {
        return;
    }
    for (const SymbolCand& box : boxes) {
        if (overlapX(wideBox, box) > 0) {
            return;
        }
    }
    const cv::Mat sums = columnSums(strictMask, cv::Rect(wideBox.x, wideBox.y, wideBox.w, wideBox.h));
    if (sums.empty()) {
        return;
    }
    cv::Point least;
    cv::minMaxLoc(sums, nullptr, nullptr, &least, nullptr);
    const int cut = least.x;
    if (std::abs(cut - wideBox.w / 2) >= kMaxCutOffset * wideBox.w) {
        return;
    }
    const int lineKey = boxes.front().lineKey;
    const int halves[2][2] = {{wideBox.x, cut}, {wideBox.x + cut + 1, wideBox.w - cut - 1}};
    for (const auto& half : halves) {
        const int x = half[0];
        const int halfWidth = half[1];
        const float threshold = std::max(kMinRowInk, static_cast<float>(halfWidth - 1) * kRowInkShare);
        const auto [first, last] = rowExtent(threshold,
                                             rowSums(strictMask, cv::Rect(x, wideBox.y, halfWidth, wideBox.h)));
        if (last - first > kMinHalfExtent * wideBox.h) {
            SymbolCand box = addedBox(x, wideBox.y, halfWidth, wideBox.h,
                                      static_cast<float>(halfWidth) / static_cast<float>(wideBox.h), lineKey);
            boxes.push_back(box);
        }
    }
    sortByX(boxes);
}

void DetectSymbols::insertWideBoxes(float meanWidth, const cv::Mat& strictMask, std::vector<SymbolCand>& boxes,
                                    const std::vector<SymbolCand>& wide) {
    if (wide.empty() || boxes.empty()) {
        return;
    }
    const int cols = strictMask.cols;
    const int symbolWidth = static_cast<int>(meanWidth);
    bool inserted = false;
    for (const SymbolCand& wideBox : wide) {
        if (!(wideBox.ratio<kMaxInsertRatio&& static_cast<float>(wideBox.w)> meanWidth)) {
            continue;
        }
        const size_t last = boxes.size() - 1;
        for (size_t j = 0; j < last; ++j) {
            if (boxes[j].x2 < wideBox.x && wideBox.x2 < boxes[j + 1].x) {
                boxes.push_back(wideBox);
                inserted = true;
                break;
            }
        }
        if (inserted) {
            continue;
        }
        if (boxes[last].x2 < wideBox.x && cols - boxes[last].x2 > kEndRoomShare * cols) {
            SymbolCand copy = wideBox;
            copy.w = symbolWidth;
            copy.x2 = wideBox.x + symbolWidth;
            boxes.push_back(copy);
            inserted = true;
            break;
        }
        if (wideBox.x2 < boxes[0].x && boxes[0].x > kEndRoomShare * cols) {
            SymbolCand copy = wideBox;
            copy.w = symbolWidth;
            copy.x = std::max(wideBox.x, wideBox.x2 - symbolWidth);
            boxes.push_back(copy);
            inserted = true;
            break;
        }
    }
    if (inserted) {
        sortByX(boxes);
    }
}

void DetectSymbols::fillMiddleGaps(const cv::Mat& strictMask, std::vector<SymbolCand>& boxes) {
    fillWideGaps(boxes,
                 [&strictMask](const SymbolCand& left, const SymbolCand& right, int gap) -> std::optional<SymbolCand> {
                     if (!(2 * left.w > gap && 2 * right.w > gap)) {
                         return std::nullopt;  // room for more than one symbol
                     }
                     const int symbolWidth = (left.w + right.w) / 2;
                     const int offset = (gap - symbolWidth) / 2;
                     const int x0 = left.x2 + offset;
                     const int x1 = x0 + symbolWidth;
                     const int top = std::min(left.y, right.y);
                     const int bottom = std::max(left.y2, right.y2);
                     const cv::Mat sums = rowSums(strictMask, cv::Rect(x0, top, x1 - x0, bottom - top));
                     if (sums.empty()) {
                         return std::nullopt;
                     }
                     double largest = 0.0;
                     cv::minMaxLoc(sums, nullptr, &largest);
                     if (cv::countNonZero(sums) < kMinInkRowShare * (bottom - top) ||
                         largest < kMinInkRowWidth * symbolWidth) {
                         return std::nullopt;
                     }
                     const float threshold = std::max(kMinRowInk, static_cast<float>(symbolWidth) * kRowInkShare);
                     const auto [first, last] = rowExtent(threshold, sums);
                     const int extent = last - first;
                     if (!(static_cast<float>(bottom - top) < kMaxGapToExtent * static_cast<float>(extent))) {
                         return std::nullopt;
                     }
                     return addedBox(x0, top + first, x1 - x0, extent,
                                     static_cast<float>(symbolWidth) / static_cast<float>(extent), left.lineKey);
                 });
}

void DetectSymbols::mergeNarrowPairs(float meanWidth, std::vector<SymbolCand>& boxes) {
    for (size_t k = 0; k + 1 < boxes.size(); ++k) {
        SymbolCand& a = boxes[k];
        const SymbolCand& b = boxes[k + 1];
        const size_t count = boxes.size();
        const int narrower = std::min(a.w, b.w);
        const int wider = std::max(a.w, b.w);
        if (!(a.x2 >= b.x - 1 && static_cast<float>(wider) < kWiderPairWidth * meanWidth &&
              static_cast<float>(narrower) < kNarrowPairWidth * meanWidth && a.w + b.w < kPairWidth * meanWidth)) {
            continue;
        }
        if (!(std::abs(b.y - a.y) < kMaxTopShift && std::abs(b.y2 - a.y2) <= kMaxBottomShift)) {
            continue;
        }
        if (a.x2 == b.x - 1) {
            const bool bottomsAgree = !(k > 0 && std::abs(a.y2 - boxes[k - 1].y2) > kBottomAgreement * a.h) &&
                                      !(k + 2 < count &&
                                        std::abs(b.y2 - boxes[k + 2].y2) > kBottomAgreement * boxes[k + 2].h);
            const bool noWider = (k == 0 || narrower <= boxes[k - 1].w) &&
                                 (k + 2 >= count || narrower <= boxes[k + 2].w);
            if (!bottomsAgree || !noWider) {
                continue;
            }
        }
        mergeInto(a, b);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(k + 1));
    }
}

void DetectSymbols::mergeFirstNarrowPair(float meanWidth, const cv::Mat& gray, std::vector<SymbolCand>& boxes,
                                         int block) {
    size_t k = 0;
    for (; k + 1 < boxes.size(); ++k) {
        const SymbolCand& a = boxes[k];
        const SymbolCand& b = boxes[k + 1];
        if (a.w < kFirstPairWidth * meanWidth && b.w < kFirstPairWidth * meanWidth && b.x - (a.x + a.w) < a.w &&
            std::abs(b.y2 - a.y2) <= kMaxBottomShift) {
            break;
        }
    }
    if (k + 1 >= boxes.size()) {
        return;
    }
    SymbolCand& a = boxes[k];
    const SymbolCand& b = boxes[k + 1];
    const int top = std::min(a.y, b.y);
    const int bottom = std::max(a.y2, b.y2);
    const cv::Rect joint(a.x, top, b.x + b.w - a.x, bottom - top);
    const cv::Mat sums = columnSums(adaptiveMask(gray, block, kJoinMaskOffset), joint);
    int columnInk = 0;
    for (int c = a.w; c < joint.width - b.w && c < static_cast<int>(sums.total()); ++c) {
        columnInk = sums.at<int>(c);
        if (columnInk <= kMaxBreakInk) {
            break;
        }
    }
    if (columnInk > kMaxBreakInk) {
        a.x = joint.x;
        a.y = joint.y;
        a.w = joint.width;
        a.h = joint.height;
        a.y2 = bottom;
        a.x2 = b.x2;
        a.ratio = static_cast<float>(a.w) / static_cast<float>(a.h);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(k + 1));
    }
}

void DetectSymbols::fillGapsFromList(const cv::Mat& /*image*/, const std::vector<SymbolCand>& others,
                                     float referenceWidth, std::vector<SymbolCand>& boxes) {
    if (others.empty()) {
        return;
    }
    fillWideGaps(boxes, [&](const SymbolCand& left, const SymbolCand& right, int gap) -> std::optional<SymbolCand> {
        if (!(kMaxListGap * referenceWidth > static_cast<float>(gap))) {
            return std::nullopt;
        }
        SymbolCand span;
        span.x = left.x2;
        span.x2 = right.x;
        for (const SymbolCand& other : others) {
            if (overlapX(other, span) > kMinListCover * gap) {
                SymbolCand box = addedBox(left.x2, other.y, gap, other.h,
                                          static_cast<float>(gap) / static_cast<float>(other.h), other.lineKey);
                box.y2 = other.y2;
                return box;
            }
        }
        return std::nullopt;
    });
}

}  // namespace ORVEX2
