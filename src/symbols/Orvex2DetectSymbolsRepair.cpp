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
    const size_t n = boxes.size();
    bool appended = false;
    for (size_t k = 0; k + 1 < n; ++k) {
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

void DetectSymbols::splitWideBox(float mH, const cv::Mat& m7, std::vector<SymbolCand> wide,
                                 std::vector<SymbolCand>& boxes) {
    wide.erase(std::remove_if(wide.begin(), wide.end(),
                              [mH](const SymbolCand& w) { return std::fabs(w.h - mH) > 0.4 * mH; }),
               wide.end());
    if (wide.size() != 1 || boxes.size() <= 2) {
        return;
    }
    const SymbolCand w = wide.front();
    std::vector<int> widths;
    for (const SymbolCand& box : boxes) {
        widths.push_back(box.w);
    }
    std::sort(widths.begin(), widths.end());
    const float mid = static_cast<float>(widths[widths.size() - 1] + widths[widths.size() - 2]) / 2.0f;
    if (w.w < 1.7 * mid || w.w > 2.7 * mid) {
        return;
    }
    for (const SymbolCand& box : boxes) {
        if (overlapX(w, box) > 0) {
            return;
        }
    }
    const cv::Mat sums = columnSums(m7, cv::Rect(w.x, w.y, w.w, w.h));
    if (sums.empty()) {
        return;
    }
    cv::Point least;
    cv::minMaxLoc(sums, nullptr, nullptr, &least, nullptr);
    const int cut = least.x;
    if (std::abs(cut - w.w / 2) >= 0.1 * w.w) {
        return;
    }
    const int lineKey = boxes.front().lineKey;
    const int halves[2][2] = {{w.x, cut}, {w.x + cut + 1, w.w - cut - 1}};
    for (const auto& half : halves) {
        const int x = half[0];
        const int hw = half[1];
        const float threshold = std::max(0.99f, static_cast<float>(hw - 1) * 0.05f);
        const auto [first, last] = rowExtent(threshold, rowSums(m7, cv::Rect(x, w.y, hw, w.h)));
        if (last - first > 0.7 * w.h) {
            SymbolCand box = addedBox(x, w.y, hw, w.h,
                                      static_cast<float>(hw) / static_cast<float>(w.h), lineKey);
            boxes.push_back(box);
        }
    }
    sortByX(boxes);
}

void DetectSymbols::insertWideBoxes(float mW, const cv::Mat& m7, std::vector<SymbolCand>& boxes,
                                    const std::vector<SymbolCand>& wide) {
    if (wide.empty() || boxes.empty()) {
        return;
    }
    const int n = m7.cols;
    const int symbolWidth = static_cast<int>(mW);
    bool inserted = false;
    for (const SymbolCand& w : wide) {
        if (!(w.ratio < 1.2f && static_cast<float>(w.w) > mW)) {
            continue;
        }
        const size_t last = boxes.size() - 1;
        for (size_t j = 0; j < last; ++j) {
            if (boxes[j].x2 < w.x && w.x2 < boxes[j + 1].x) {
                boxes.push_back(w);
                inserted = true;
                break;
            }
        }
        if (inserted) {
            continue;
        }
        if (boxes[last].x2 < w.x && n - boxes[last].x2 > 0.1 * n) {
            SymbolCand copy = w;
            copy.w = symbolWidth;
            copy.x2 = w.x + symbolWidth;
            boxes.push_back(copy);
            inserted = true;
            break;
        }
        if (w.x2 < boxes[0].x && boxes[0].x > 0.1 * n) {
            SymbolCand copy = w;
            copy.w = symbolWidth;
            copy.x = std::max(w.x, w.x2 - symbolWidth);
            boxes.push_back(copy);
            inserted = true;
            break;
        }
    }
    if (inserted) {
        sortByX(boxes);
    }
}

void DetectSymbols::fillMiddleGaps(const cv::Mat& m7, std::vector<SymbolCand>& boxes) {
    fillWideGaps(boxes, [&m7](const SymbolCand& left, const SymbolCand& right,
                              int d) -> std::optional<SymbolCand> {
        if (!(2 * left.w > d && 2 * right.w > d)) {
            return std::nullopt;  // room for more than one symbol
        }
        const int a = (left.w + right.w) / 2;
        const int off = (d - a) / 2;
        const int x0 = left.x2 + off;
        const int x1 = x0 + a;
        const int top = std::min(left.y, right.y);
        const int bottom = std::max(left.y2, right.y2);
        const cv::Mat sums = rowSums(m7, cv::Rect(x0, top, x1 - x0, bottom - top));
        if (sums.empty()) {
            return std::nullopt;
        }
        double largest = 0.0;
        cv::minMaxLoc(sums, nullptr, &largest);
        if (cv::countNonZero(sums) < 0.6 * (bottom - top) || largest < 0.5 * a) {
            return std::nullopt;
        }
        const float threshold = std::max(0.99f, static_cast<float>(a) * 0.05f);
        const auto [first, last] = rowExtent(threshold, sums);
        const int extent = last - first;
        if (!(static_cast<float>(bottom - top) < 1.5f * static_cast<float>(extent))) {
            return std::nullopt;
        }
        return addedBox(x0, top + first, x1 - x0, extent,
                        static_cast<float>(a) / static_cast<float>(extent), left.lineKey);
    });
}

void DetectSymbols::mergeNarrowPairs(float mW, std::vector<SymbolCand>& boxes) {
    for (size_t k = 0; k + 1 < boxes.size(); ++k) {
        SymbolCand& a = boxes[k];
        const SymbolCand& b = boxes[k + 1];
        const size_t n = boxes.size();
        const int wmin = std::min(a.w, b.w);
        const int wmax = std::max(a.w, b.w);
        if (!(a.x2 >= b.x - 1 && static_cast<float>(wmax) < 0.9f * mW &&
              static_cast<float>(wmin) < 0.7f * mW && a.w + b.w < 1.5 * mW)) {
            continue;
        }
        if (!(std::abs(b.y - a.y) < 3 && std::abs(b.y2 - a.y2) <= 2)) {
            continue;
        }
        if (a.x2 == b.x - 1) {
            const bool bottomsAgree =
                !(k > 0 && std::abs(a.y2 - boxes[k - 1].y2) > 0.1 * a.h) &&
                !(k + 2 < n && std::abs(b.y2 - boxes[k + 2].y2) > 0.1 * boxes[k + 2].h);
            const bool noWider = (k == 0 || wmin <= boxes[k - 1].w) &&
                                 (k + 2 >= n || wmin <= boxes[k + 2].w);
            if (!bottomsAgree || !noWider) {
                continue;
            }
        }
        mergeInto(a, b);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(k + 1));
    }
}

void DetectSymbols::mergeFirstNarrowPair(float mW, const cv::Mat& gray,
                                         std::vector<SymbolCand>& boxes, int block) {
    size_t k = 0;
    for (; k + 1 < boxes.size(); ++k) {
        const SymbolCand& a = boxes[k];
        const SymbolCand& b = boxes[k + 1];
        if (a.w < 0.7 * mW && b.w < 0.7 * mW && b.x - (a.x + a.w) < a.w &&
            std::abs(b.y2 - a.y2) <= 2) {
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
    const cv::Mat sums = columnSums(adaptiveMask(gray, block, 3), joint);
    int v = 0;
    for (int c = a.w; c < joint.width - b.w && c < static_cast<int>(sums.total()); ++c) {
        v = sums.at<int>(c);
        if (v <= 1) {
            break;
        }
    }
    if (v > 1) {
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
    fillWideGaps(boxes, [&](const SymbolCand& left, const SymbolCand& right,
                            int d) -> std::optional<SymbolCand> {
        if (!(2.0f * referenceWidth > static_cast<float>(d))) {
            return std::nullopt;
        }
        SymbolCand span;
        span.x = left.x2;
        span.x2 = right.x;
        for (const SymbolCand& o : others) {
            if (overlapX(o, span) > 0.5 * d) {
                SymbolCand box = addedBox(left.x2, o.y, d, o.h,
                                          static_cast<float>(d) / static_cast<float>(o.h),
                                          o.lineKey);
                box.y2 = o.y2;
                return box;
            }
        }
        return std::nullopt;
    });
}

}  // namespace ORVEX2
