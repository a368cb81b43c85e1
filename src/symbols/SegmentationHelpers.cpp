/*
 * Turns plate crops into gray images, 0/255 masks and pixel counts, and describes and orders the
 * symbol boxes found on them. The counting functions clip their rectangle before touching pixels,
 * so a rectangle partly or wholly outside the mask gives a shorter or empty result. No state is
 * kept between calls; the sorts alone change their argument.
 */
#include "symbols/SegmentationHelpers.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace ORVEX2 {

namespace {

// A gap is wide when it exceeds this many widths of each neighbour.
constexpr double kWideGapFactor = 1.2;

// Weight of the line key in the line-major sort order: larger than any x.
constexpr int kLineKeyWeight = 1000;

}  // namespace

cv::Rect clipRegion(const cv::Mat& image, const cv::Rect& rect) {
    if (rect.width <= 0 || rect.height <= 0) {
        return {};
    }
    return rect & cv::Rect(0, 0, image.cols, image.rows);
}

namespace {

cv::Mat sumsOf(const cv::Mat& mask, const cv::Rect& rect, int dimension) {
    const cv::Rect region = clipRegion(mask, rect);
    if (region.empty()) {
        return {};
    }
    // Dividing by 255 turns mask pixels into 0 or 1, so a sum is a pixel count. Its indexes start
    // at the clipped region's edge, not at rect's.
    cv::Mat ones = mask(region) / 255;
    cv::Mat sums;
    cv::reduce(ones, sums, dimension, cv::REDUCE_SUM, CV_32S);
    return sums;
}

}  // namespace

cv::Mat columnSums(const cv::Mat& mask, const cv::Rect& rect) { return sumsOf(mask, rect, 0); }

cv::Mat rowSums(const cv::Mat& mask, const cv::Rect& rect) { return sumsOf(mask, rect, 1); }

cv::Mat adaptiveMask(const cv::Mat& gray, int block, double offset) {
    cv::Mat mask;
    cv::adaptiveThreshold(gray, mask, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, block, offset);
    return mask;
}

cv::Mat toGray(const cv::Mat& crop) {
    cv::Mat gray;
    if (crop.empty() || crop.depth() != CV_8U) {
        return gray;
    }
    switch (crop.channels()) {
        case 1: gray = crop.clone(); break;
        case 3: cv::cvtColor(crop, gray, cv::COLOR_BGR2GRAY); break;
        case 4: cv::cvtColor(crop, gray, cv::COLOR_BGRA2GRAY); break;
        default: break;
    }
    return gray;
}

SymbolCand makeBox(const cv::Rect& rect) {
    SymbolCand box;
    box.x = rect.x;
    box.y = rect.y;
    box.w = rect.width;
    box.h = rect.height;
    box.x2 = rect.x + rect.width;
    box.y2 = rect.y + rect.height;
    box.ratio = static_cast<float>(rect.width) / static_cast<float>(rect.height);
    return box;
}

bool isWideGap(const SymbolCand& left, const SymbolCand& right) {
    // With x2 one past the last column, boxes at 20..30 and 43..53 have a gap of 13, wide since 13
    // > 12; a gap of exactly 12 is not.
    const int gap = right.x - left.x2;
    return gap > kWideGapFactor * left.w && gap > kWideGapFactor * right.w;
}

void sortByX(std::vector<SymbolCand>& boxes) {
    std::stable_sort(boxes.begin(), boxes.end(), [](const SymbolCand& a, const SymbolCand& b) { return a.x < b.x; });
}

void sortByLine(std::vector<SymbolCand>& boxes) {
    std::stable_sort(boxes.begin(), boxes.end(), [](const SymbolCand& a, const SymbolCand& b) {
        return a.x + kLineKeyWeight * a.lineKey < b.x + kLineKeyWeight * b.lineKey;
    });
}

}  // namespace ORVEX2
