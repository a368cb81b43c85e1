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
    if (index >= crops.size() || index >= results.size() ||
        2 * index + 1 >= polarityResults.size()) {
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
    const auto& [s0, l0, mH0, c0] = polarityResults[2 * index];
    const auto& [s1, l1, mH1, c1] = polarityResults[2 * index + 1];
    const double sw0 = widthDeviation(s0);
    const double sw1 = widthDeviation(s1);
    const double sg0 = gapDeviation(s0);
    const double sg1 = gapDeviation(s1);
    const int span0 = measuredSpan(s0, c0);
    const int span1 = measuredSpan(s1, c1);
    const bool proposed = (c1 >= c0 && sw0 > sw1) || (sw0 < 0 && sw1 > 0) || c0 + 1 < c1 ||
                          span1 > 1.3 * span0 || (c1 > 4 && 0.7 * sw0 > sw1 && sg0 > sg1);
    const bool light = proposed && (c0 <= 4 || 1.4 * mH1 > mH0);
    std::vector<SymbolCand> chosen = light ? s1 : s0;
    // A negative parameter compares as a huge size and empties every list.
    if (chosen.size() < static_cast<size_t>(segmentParam)) {
        chosen.clear();
    }
    DetectedSymbols result;
    result.symbolsCand = std::move(chosen);
    result.lightOnDark = light ? 1 : 0;
    result.lineCount = light ? l1 : l0;
    results[index] = std::move(result);
}

double DetectSymbols::widthDeviation(const std::vector<SymbolCand>& boxes) {
    if (boxes.size() < 2) {
        return -1.0;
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
        return -1.0;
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
    const int block = gray.cols < 20 ? 11 : 15;
    cv::Mat m7 = adaptiveMask(gray, block, 7);
    const cv::Mat m0 = adaptiveMask(gray, block, 0);
    polarityResults[2 * index + static_cast<size_t>(polarity)] = segmentSymbols(gray, m7, m0, block);
}

PolarityResult DetectSymbols::segmentSymbols(const cv::Mat& gray, cv::Mat& m7, const cv::Mat& m0,
                                             int block) {
    const int rows = gray.rows;
    const int cols = gray.cols;
    const cv::Mat profile = columnProfile(gray, m0);
    const std::vector<int> ranges = fullColumnRanges(profile, m0);
    for (size_t k = 0; k + 1 < ranges.size(); k += 2) {
        const cv::Rect blank = clipRegion(m7, cv::Rect(ranges[k], 0, ranges[k + 1] - ranges[k], rows));
        if (!blank.empty()) {
            m7(blank).setTo(0);
        }
    }
    const float hMin = static_cast<float>(rows) / static_cast<float>(cols) > 0.5f ? 0.2f : 0.3f;
    auto [boxes, wide, mH, mW] = contourCandidates(hMin, m7);
    sortByX(boxes);
    if (boxes.empty()) {
        return givenUp(std::move(boxes));
    }
    checkConsistency(boxes, mH, mW);
    int lines = assignLines(boxes);
    if (lines > 2 || boxes.empty()) {
        return givenUp(std::move(boxes));
    }
    if (lines == 2) {
        sortByLine(boxes);
    }
    if (lines == 1) {
        if (!wide.empty()) {
            splitWideBox(mH, m7, wide, boxes);
        }
        addMissedSymbols(gray, m7, boxes, hMin, mW, block);
        if (boxes.size() > 4) {
            removeLineOverlaps(boxes, 0.2, false);
        }
        insertWideBoxes(mW, m7, boxes, wide);
    }
    filterByProjection(mH, boxes, profile, rows, m7);
    checkFirstHeight(mH, boxes);
    if (lines == 1) {
        checkFirstBrightness(mW, mH, gray, boxes);
    }
    if (lines == 2) {
        lines = checkLineEnds(mH, boxes);
    }
    checkEndSymbols(mW, gray, boxes);
    const int measured = static_cast<int>(boxes.size());
    if (lines == 1) {
        fillMiddleGaps(m7, boxes);
        mergeNarrowPairs(mW, boxes);
        mergeFirstNarrowPair(mW, gray, boxes, block);
        alignShortBottoms(boxes);
    }
    removeTallOutliers(boxes);
    return {std::move(boxes), lines, mH, measured};
}

void DetectSymbols::checkConsistency(std::vector<SymbolCand>& boxes, float mH, float mW) {
    size_t k = 1;
    while (k < boxes.size()) {
        const SymbolCand& a = boxes[k - 1];
        const SymbolCand& b = boxes[k];
        if (containsBox(a, b) || std::fabs(b.h - mH) > 0.4 * mH) {
            const float dA = std::fabs(a.w - mW) + std::fabs(a.h - mH);
            const float dB = std::fabs(b.w - mW) + std::fabs(b.h - mH);
            boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(dA <= dB ? k : k - 1));
        } else if (mH - b.h > 0.25 * mH && mW - b.w > 0.5 * mW && a.h - b.h > 0.15 * b.h) {
            boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            ++k;
        }
    }
}

cv::Mat DetectSymbols::columnProfile(const cv::Mat& /*gray*/, const cv::Mat& m0) {
    cv::Mat profile = columnSums(m0, cv::Rect(0, 0, m0.cols, m0.rows));
    return profile.empty() ? cv::Mat(1, 0, CV_32S) : profile;
}

std::vector<int> DetectSymbols::fullColumnRanges(const cv::Mat& profile, const cv::Mat& m0) {
    const int rows = m0.rows;
    const int n = profile.cols;
    std::vector<int> full;
    for (int c = 0; c < n; ++c) {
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
        to = std::min(to, n);
        if (to <= from) {
            return std::vector<int>();
        }
        return findLocalExtrema(profile(cv::Rect(from, 0, to - from, 1)), true);
    };
    std::vector<int> ranges;
    for (size_t j = 0; j < ends.size(); ++j) {
        const int end = ends[j];
        int left = j == 0 ? 0 : ends[j - 1];
        if (end > 5) {
            const std::vector<int> minima = minimaOver(left, end);
            if (!minima.empty()) {
                left += minima.back();
            }
        }
        int right = j + 1 < ends.size() ? ends[j + 1] : n - 5;
        if (end < n - 5) {
            const std::vector<int> minima = minimaOver(end, right);
            if (!minima.empty()) {
                right = end + minima.front();
            }
        } else {
            right = n - 1;
        }
        ranges.push_back(left);
        ranges.push_back(right);
    }
    return ranges;
}

std::vector<int> findLocalExtrema(const cv::Mat& row, bool minima) {
    std::vector<int> found;
    const int n = static_cast<int>(row.total());
    if (row.empty() || row.type() != CV_32S) {
        return found;
    }
    auto beyond = [minima](int a, int b) { return minima ? a < b : a > b; };
    bool falling = false;
    for (int c = 1; c + 1 < n; ++c) {
        const int v = row.at<int>(c);
        if (beyond(v, row.at<int>(c - 1))) {
            falling = true;
        }
        if (falling && beyond(v, row.at<int>(c + 1))) {
            found.push_back(c);
            falling = false;
        }
    }
    return found;
}

ContourBoxes DetectSymbols::contourCandidates(float hMin, const cv::Mat& mask) {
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
        const cv::Rect r = cv::boundingRect(contour);
        const float ratio = static_cast<float>(r.width) / static_cast<float>(r.height);
        const float heightShare = static_cast<float>(r.height) / static_cast<float>(rows);
        if (r.width <= 2 || r.height <= 5 || ratio < 0.1f || heightShare < hMin ||
            heightShare > 0.95f || r.x <= 0 || r.x + r.width >= cols || r.y <= 0 ||
            r.y + r.height >= rows || isInnerContour(mask, contour, r.x)) {
            continue;
        }
        if (ratio <= 1.05f) {
            narrow.push_back(makeBox(r));
            heightSum += static_cast<float>(r.height);
            widthSum += static_cast<float>(r.width);
        } else {
            wide.push_back(makeBox(r));
        }
    }
    const float count = static_cast<float>(std::max<size_t>(narrow.size(), 1));
    const float mH = narrow.empty() ? 0.0f : heightSum / count;
    const float mW = narrow.empty() ? 0.0f : widthSum / count;
    return {narrow, wide, mH, mW};
}

bool DetectSymbols::isInnerContour(const cv::Mat& mask, const std::vector<cv::Point>& contour,
                                   int x) {
    for (const cv::Point& point : contour) {
        if (point.x == x) {
            const bool inside = x - 1 >= 0 && x - 1 < mask.cols && point.y >= 0 &&
                                point.y < mask.rows;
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

// Work mask of one pass of the search for missed symbols.
cv::Mat missedPassMask(const cv::Mat& gray, const cv::Mat& passZero, int pass, int block,
                       bool tailOpen) {
    if (pass == 0) {
        return adaptiveMask(gray, block, 3);
    }
    cv::Mat eroded;
    if (pass == 1) {
        cv::erode(passZero, eroded, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}), {1, 1});
        return eroded;
    }
    cv::erode(adaptiveMask(gray, block, 15), eroded,
              cv::getStructuringElement(cv::MORPH_RECT, {2, 2}), {0, 0});
    if (tailOpen) {
        eroded.col(eroded.cols - 1).setTo(0);
    }
    return eroded;
}

}  // namespace

void DetectSymbols::addMissedSymbols(const cv::Mat& gray, const cv::Mat& /*m7*/,
                                     std::vector<SymbolCand>& symbolsCands, float hMin, float mW,
                                     int block) {
    assert(symbolsCands.size() > 0);
    if (symbolsCands.empty()) {
        return;
    }
    std::vector<SymbolCand>& q = symbolsCands;
    const int n = static_cast<int>(q.size());
    std::vector<MissedGap> gaps;
    bool tailOpen = false;
    if (static_cast<float>(q[0].x) > 2.0f * mW) {
        gaps.push_back({-1, {}});
    }
    for (int k = 0; k + 1 < n; ++k) {
        if (isWideGap(q[k], q[k + 1])) {
            gaps.push_back({k, {}});
        }
    }
    if (gray.cols - q[n - 1].x2 > 1.1 * q[n - 1].w) {
        gaps.push_back({n - 1, {}});
        tailOpen = true;
    }
    std::vector<int> marked;
    for (int k = 0; k + 1 < n; ++k) {
        if (q[k].addedMark == 1.0f) {
            marked.push_back(k);
        }
    }
    if (gaps.empty() && marked.empty()) {
        return;
    }
    bool changed = false;
    cv::Mat passZero;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0 && gaps.empty()) {
            break;
        }
        const cv::Mat work = missedPassMask(gray, passZero, pass, block, tailOpen);
        if (pass == 0) {
            passZero = work;
        }
        const std::vector<SymbolCand> found = std::get<0>(contourCandidates(hMin, work));
        for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) {
            int expected, bottom, lx, rx, key;
            const bool head = gap->anchor < 0;
            const bool tail = gap->anchor == n - 1;
            const SymbolCand anchor = q[head ? 0 : static_cast<size_t>(gap->anchor)];
            if (head) {
                expected = anchor.h;
                bottom = anchor.y + anchor.h;
                lx = 0;
                rx = anchor.x;
            } else if (tail) {
                expected = anchor.h;
                bottom = anchor.y + anchor.h;
                lx = anchor.x2;
                rx = gray.cols;
            } else {
                const SymbolCand& next = q[static_cast<size_t>(gap->anchor) + 1];
                expected = (anchor.h + next.h) / 2;
                bottom = (anchor.y + anchor.h + next.y + next.h) / 2;
                lx = anchor.x2;
                rx = next.x;
            }
            key = anchor.lineKey;
            for (const SymbolCand& f : found) {
                if (f.x >= rx || f.x2 <= lx ||
                    std::min(rx, f.x2) - std::max(lx, f.x) <= 0.8 * (f.x2 - f.x) ||
                    std::abs(f.h - expected) >= 0.5 * expected ||
                    std::abs(f.y + f.h - bottom) >= 0.45 * expected ||
                    (pass == 2 && f.ratio < 0.3) || ((head || tail) && f.ratio < 0.18) ||
                    (tail && f.w < 0.5 * anchor.w)) {
                    continue;
                }
                const bool apart = std::all_of(gap->added.begin(), gap->added.end(),
                                               [&](size_t a) { return overlapX(f, q[a]) <= 0; });
                if (!apart) {
                    continue;
                }
                SymbolCand added = f;
                added.lineKey = key;
                q.push_back(added);
                gap->added.push_back(q.size() - 1);
                changed = true;
            }
        }
        for (auto m = marked.rbegin(); m != marked.rend(); ++m) {
            SymbolCand& box = q[static_cast<size_t>(*m)];
            for (const SymbolCand& f : found) {
                if (overlapX(box, f) > 0.7 * box.h) {
                    box.x = f.x;
                    box.y = f.y;
                    box.w = f.w;
                    box.h = f.h;
                    box.x2 = f.x2;
                    box.y2 = f.y2;
                    changed = true;
                    break;
                }
            }
        }
    }
    if (changed) {
        sortByX(q);
    }
}

}  // namespace ORVEX2
