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

void eraseAt(std::vector<SymbolCand>& boxes, size_t k) {
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(k));
}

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
bool detachedFromRow(int g1, int g2, int dy, int wn, int hn) {
    return g2 < 0.4 * wn && g1 > 0.7 * wn && static_cast<float>(g2) / static_cast<float>(g1) < 0.5f &&
           std::abs(dy) > 5 && std::abs(dy) > 0.4 * hn;
}

}  // namespace

void DetectSymbols::filterByProjection(float mH, std::vector<SymbolCand>& boxes,
                                       const cv::Mat& profile, int rows, const cv::Mat& m7) {
    if (boxes.size() < 4) {
        return;
    }
    float widthSum = 0.0f;
    for (const SymbolCand& box : boxes) {
        widthSum += static_cast<float>(box.w);
    }
    const float aw = widthSum / static_cast<float>(boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
        if (static_cast<float>(boxes[k].w) < 0.6f * aw && static_cast<float>(boxes[k].h) > 1.2f * mH) {
            eraseAt(boxes, k);
            break;
        }
    }
    for (size_t k = boxes.size(); k-- > 0;) {
        const SymbolCand& box = boxes[k];
        const bool touchesBorder = (box.y2 == rows - 1 && inkInRow(m7, m7.rows - 1, box)) ||
                                   (box.y < 2 && inkInRow(m7, 0, box));
        if (box.ratio < 0.3 && touchesBorder) {
            eraseAt(boxes, k);
            continue;
        }
        const double gap = std::fabs(static_cast<double>(profileMax(profile, box) - rows));
        if (gap < 0.01 || (k == 0 && gap < 3.0 && (box.h - mH) / mH > 0.1)) {
            eraseAt(boxes, k);
        }
    }
    for (size_t k = boxes.size(); k-- > 0;) {
        const size_t n = boxes.size();
        const SymbolCand& box = boxes[k];
        int position = 0;
        if (k == n - 1) {
            position = 1;
        }
        if (k >= 1 && k + 2 < n && std::abs(box.lineKey - boxes[k - 1].lineKey) >= 2) {
            position = 2;
        }
        if (k >= 2 && k + 2 < n && std::abs(box.lineKey - boxes[k + 1].lineKey) >= 2) {
            position = 3;
        }
        if (k == 0) {
            position = 4;
        }
        if (position == 0 || !(box.ratio < 0.3)) {
            continue;
        }
        bool detached = false;
        if (position == 2 || position == 4) {
            // Looking right needs two boxes there.
            if (k + 2 < n) {
                const SymbolCand& next = boxes[k + 1];
                detached = detachedFromRow(next.x - box.x2, boxes[k + 2].x - next.x2, next.y - box.y,
                                           next.w, next.h);
            }
        } else if (k >= 2) {
            const SymbolCand& previous = boxes[k - 1];
            detached = detachedFromRow(box.x - previous.x2, previous.x - boxes[k - 2].x2,
                                       previous.y - box.y, previous.w, previous.h);
        }
        if (detached) {
            eraseAt(boxes, k);
        }
    }
    for (size_t k = boxes.size(); k-- > 0;) {
        const SymbolCand& box = boxes[k];
        const bool thin = box.ratio < 0.25f ||
                          (static_cast<float>(box.w) < 0.6f * aw && box.ratio < 0.38);
        if (!thin) {
            continue;
        }
        const int pm = profileMax(profile, box);
        if (pm > 0.85 * rows && mH < 0.78 * pm) {
            eraseAt(boxes, k);
        }
    }
}

void DetectSymbols::checkFirstHeight(float mH, std::vector<SymbolCand>& boxes) {
    if (boxes.size() <= 3) {
        return;
    }
    const float d = std::fabs(static_cast<float>(boxes[0].h) - mH);
    if (d > 0.4 * mH) {
        eraseAt(boxes, 0);
    } else if (d > 0.3 * mH) {
        const int second = std::abs((boxes[0].x + boxes[0].h) - (boxes[1].x + boxes[1].h));
        if (second > 0.7 * mH) {
            eraseAt(boxes, 0);
        }
    }
}

void DetectSymbols::checkFirstBrightness(float mW, float mH, const cv::Mat& gray,
                                         std::vector<SymbolCand>& boxes) {
    if (boxes.size() <= 3 || boxes[0].h > 0.7 * gray.rows || static_cast<float>(boxes[0].x) > mW) {
        return;
    }
    int top = boxes[0].y;
    int bottom = boxes[0].y + boxes[0].h;
    for (const SymbolCand& box : boxes) {
        top = std::min(top, box.y);
        bottom = std::max(bottom, box.y + box.h);
    }
    int lo = boxes[1].y;
    int hi = boxes[1].y2;
    for (size_t k = 2; k < boxes.size(); ++k) {
        lo = std::min(lo, boxes[k].y2);
        hi = std::max(hi, boxes[k].y2);
    }
    if (bottom - top < 0.65 * gray.rows) {
        return;
    }
    const SymbolCand& first = boxes[0];
    if (first.y2 > hi + 0.3 * mH || first.y2 < lo - 0.3 * mH) {
        eraseAt(boxes, 0);
        return;
    }
    cv::Mat stretched;
    cv::normalize(gray, stretched, 0, 255, cv::NORM_MINMAX);
    cv::threshold(stretched, stretched, 190, 255, cv::THRESH_BINARY);
    const cv::Mat bright = columnSums(stretched, cv::Rect(0, 0, gray.cols, gray.rows));
    const double c0 = columnMean(bright, first);
    for (size_t k = 1; k < boxes.size(); ++k) {
        const double ck = columnMean(bright, boxes[k]);
        if (!(c0 + 0.01 <= 0.3 * ck && c0 <= ck - 1.0)) {
            return;
        }
    }
    eraseAt(boxes, 0);
}

int DetectSymbols::checkLineEnds(float mH, std::vector<SymbolCand>& boxes) {
    const size_t n = boxes.size();
    size_t e1 = n;
    for (size_t k = 0; k + 1 < n; ++k) {
        if (boxes[k].lineKey != boxes[k + 1].lineKey) {
            e1 = k;
            break;
        }
    }
    if (e1 == n) {
        return 1;
    }
    const size_t s1 = 0;
    const size_t s2 = e1 + 1;
    const size_t e2 = n - 1;
    if (e1 - s1 < 3 || e2 - s2 < 3) {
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
    const std::array<std::array<size_t, 5>, 4> ends = {{{s1, s1 + 1, e1, s2, e2},
                                                        {e1, s1, e1 - 1, s2, e2},
                                                        {s2, s1, e1, s2 + 1, e2},
                                                        {e2, s1, e1, s2, e2 - 1}}};
    int misfits = 0;
    size_t misfit = 0;
    for (const auto& end : ends) {
        const float own = static_cast<float>(boxes[end[0]].y + boxes[end[0]].h);
        const auto [mean1, deviation1] = bottoms(end[1], end[2]);
        const auto [mean2, deviation2] = bottoms(end[3], end[4]);
        if (std::fabs(own - mean1) > 0.25 * mH && std::fabs(own - mean2) > 0.25 * mH &&
            deviation1 < 0.15 * mH && deviation2 < 0.15 * mH) {
            ++misfits;
            misfit = end[0];
        }
    }
    if (misfits == 1) {
        eraseAt(boxes, misfit);
    }
    return 2;
}

void DetectSymbols::checkEndSymbols(float mW, const cv::Mat& gray, std::vector<SymbolCand>& boxes) {
    const size_t n = boxes.size();
    if (n <= 4) {
        return;
    }
    const bool headNear = static_cast<float>(boxes[0].x) < mW;
    const bool tailNear = static_cast<float>(gray.cols - boxes[n - 1].x2) < mW;
    std::vector<size_t> thin;
    for (size_t k = 1; k + 1 < n; ++k) {
        if (boxes[k].ratio < 0.3) {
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
    std::vector<double> dark(n);
    std::vector<float> means(n);
    std::vector<float> deviations(n);
    double darkSum = 0.0;
    float deviationSum = 0.0f;
    float meanSum = 0.0f;
    for (size_t k = 0; k < n; ++k) {
        const SymbolCand& box = boxes[k];
        const cv::Rect region = clipRegion(gray, cv::Rect(box.x, box.y, box.w, box.h));
        cv::Scalar mean, deviation;
        if (!region.empty()) {
            cv::meanStdDev(gray(region), mean, deviation);
        }
        means[k] = static_cast<float>(mean[0]);
        deviations[k] = static_cast<float>(deviation[0]);
        dark[k] = columnMean(profile, box);
        if ((k == 0 && headNear) || (k == n - 1 && tailNear)) {
            continue;
        }
        darkSum += dark[k];
        deviationSum += deviations[k];
        meanSum += means[k];
    }
    const int q = static_cast<int>(n) - (headNear ? 1 : 0) - (tailNear ? 1 : 0);
    const double ad = darkSum / q;
    const float as = deviationSum / static_cast<float>(q);
    const float am = meanSum / static_cast<float>(q);
    auto flat = [&](size_t k) {
        return deviations[k] < 0.6 * as || (deviations[k] < 0.75 * as && means[k] > 1.3 * am);
    };
    if (tailNear) {
        const double tail = dark[n - 1];
        const SymbolCand& last = boxes[n - 1];
        bool remove = tail > 1.6 * ad || tail < 0.6 * ad || flat(n - 1);
        if (!remove && tail > 1.2 * ad && gray.cols - last.x2 < 0.2 * mW) {
            const int from = boxes[n - 2].x2 + 1;
            const cv::Rect region = clipRegion(gray, cv::Rect(from, 0, gray.cols - from, gray.rows));
            if (!region.empty()) {
                const int lo = fullHalfColumns(gray(region)).first;
                remove = from + lo < last.x2;
            }
        }
        if (remove) {
            eraseAt(boxes, n - 1);
        }
    }
    for (auto t = thin.rbegin(); t != thin.rend(); ++t) {
        if (means[*t] > 1.15 * am) {
            eraseAt(boxes, *t);
        }
    }
    if (headNear && !boxes.empty()) {
        const double head = dark[0];
        bool remove = head > 1.6 * ad || head < 0.5 * ad || flat(0);
        if (!remove && head > 1.2 * ad && boxes[0].x < 0.2 * mW && boxes.size() > 1) {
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
    const int t = image.rows / 2;
    const int u = image.rows - t;
    int lo = 10000;
    int hi = -1;
    if (image.empty() || image.type() != CV_8UC1) {
        return {lo, hi};
    }
    for (int c = 0; c < image.cols; ++c) {
        int topSum = 0;
        int bottomSum = 0;
        for (int r = 0; r < image.rows; ++r) {
            (r < t ? topSum : bottomSum) += image.at<uchar>(r, c);
        }
        if (topSum == t || bottomSum == u) {
            lo = std::min(lo, c);
            hi = c;
        }
    }
    return {lo, hi};
}

void DetectSymbols::alignShortBottoms(std::vector<SymbolCand>& boxes) {
    for (size_t k = boxes.size() >= 2 ? boxes.size() - 2 : 0; k >= 1; --k) {
        const SymbolCand& before = boxes[k - 1];
        const SymbolCand& after = boxes[k + 1];
        SymbolCand& box = boxes[k];
        if (box.h < 0.7 * before.h && std::abs(before.h - after.h) < 0.1 * before.h) {
            const float e = static_cast<float>(before.y2 + after.y2) / 2.0f;
            if (std::fabs(box.y2 - e) > 0.2 * before.h) {
                box.y2 = static_cast<int>(e);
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
        const bool tallAndNarrow = box.h > 1.3 * after.h && box.h > 1.3 * before.h &&
                                   box.w < 0.9 * after.w && box.w < 0.9 * before.w;
        const bool thinAndTall = box.ratio < 0.2 && box.h > 1.1 * after.h && box.h > 1.1 * before.h;
        if (tallAndNarrow || thinAndTall) {
            eraseAt(boxes, k);
        }
    }
}

}  // namespace ORVEX2
