/*
 * Turns the raw output of an anchor-free detection network into boxes and removes overlapping
 * ones. buildCenterPriors lists the grid cells, decodeCenterPriors reads the output against that
 * list, and distributionToBox turns a cell's bin logits into side distances through softmax and
 * fastExp. Cell i is paired with output row i, so the list must follow the order in which the
 * network writes its rows. Decoded boxes are grouped by label, and nmsBoxInfos takes one flat list
 * at a time.
 */
#include "detection/AnchorFreeDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ORVEX2 {

namespace {

// fastExp builds the float bit pattern 2^23 * (x / ln 2 + bias): the bias
// puts the exponent in place and corrects the linear mantissa on average.
constexpr double kLog2OfE = 1.4426950409;
// Slightly below the exact float bias of 127, which makes fastExp(0) about 0.967 rather than 1.
constexpr float kExponentBias = 126.93490512f;
constexpr double kMantissaScale = 8388608.0;  // 2^23
// Cap of the pattern before its conversion to a 64-bit integer.
constexpr double kMaxPattern = 9.0e18;

}  // namespace

// Appends without clearing, so a second call on the same vector would shift the pairing with the
// output rows.
void buildCenterPriors(int inputHeight, int inputWidth, const std::vector<int>& strides,
                       std::vector<CenterPrior>& priors) {
    for (int stride : strides) {
        if (stride <= 0) {
            continue;  // a grid of no cell size has no cells
        }
        // Rounded up so that a partly covered edge still gets a cell: height 100 at stride 8 gives
        // 13 rows, not 12.
        const int rows = static_cast<int>(std::ceil(static_cast<float>(inputHeight) / stride));
        const int cols = static_cast<int>(std::ceil(static_cast<float>(inputWidth) / stride));
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                priors.push_back({x, y, stride});
            }
        }
    }
}

void decodeCenterPriors(const float* output, size_t outputSize, const std::vector<CenterPrior>& priors,
                        std::vector<std::vector<BoxInfo>>& results, const InputSize& size, float threshold) {
    const size_t perPrior = kAnchorFreeValuesPerPrior;
    // Each prior takes 33 floats, and an incomplete last row is dropped: 100 floats serve 3
    // priors.
    const size_t usable = std::min(priors.size(), outputSize / perPrior);
    for (size_t i = 0; i < usable; ++i) {
        const float* values = output + perPrior * i;
        float score = 0.0f;
        int label = 0;
        for (int c = 0; c < kAnchorFreeClasses; ++c) {
            if (values[c] > score) {
                score = values[c];
                label = c;
            }
        }
        if (score > threshold) {
            // The outer vector grows on demand, so a label without any box may have no entry at
            // all; callers must check its size.
            if (results.size() <= static_cast<size_t>(label)) {
                results.resize(label + 1);
            }
            const CenterPrior& prior = priors[i];
            results[label].push_back(distributionToBox(values + kAnchorFreeClasses, label, prior.x, prior.y,
                                                       prior.stride, score, size));
        }
    }
}

BoxInfo distributionToBox(const float* bins, int label, int x, int y, int stride, float score, const InputSize& size) {
    // The reference point is the cell index times the stride, with no half-cell offset: column 3
    // at stride 8 lies at x = 24.
    const float centreX = static_cast<float>(x * stride);
    const float centreY = static_cast<float>(y * stride);
    float distance[kAnchorFreeSides];
    float probabilities[kAnchorFreeBins];
    for (int side = 0; side < kAnchorFreeSides; ++side) {
        softmax(bins + side * kAnchorFreeBins, probabilities, kAnchorFreeBins);
        // The distance is the mean bin index weighted by probability, in cells. Eight equal logits
        // give 3.5, which is 28 pixels at stride 8; the reach per side is at most 7 cells.
        float expected = 0.0f;
        for (int j = 0; j < kAnchorFreeBins; ++j) {
            expected += static_cast<float>(j) * probabilities[j];
        }
        distance[side] = static_cast<float>(stride) * expected;
    }
    BoxInfo box;
    box.x1 = std::max(centreX - distance[0], 0.0f);
    box.y1 = std::max(centreY - distance[1], 0.0f);
    // size holds the height first, so the right edge is bounded by size[1] and the bottom by
    // size[0].
    box.x2 = std::min(centreX + distance[2], static_cast<float>(size[1]));
    box.y2 = std::min(centreY + distance[3], static_cast<float>(size[0]));
    box.score = score;
    box.label = label;
    return box;
}

// Labels are not compared, so boxes of different classes in one list suppress each other. The
// order among equal scores is unspecified because the sort is not stable.
void nmsBoxInfos(std::vector<BoxInfo>& boxes, float iouThreshold) {
    std::sort(boxes.begin(), boxes.end(), [](const BoxInfo& a, const BoxInfo& b) { return a.score > b.score; });
    std::vector<float> areas;
    areas.reserve(boxes.size());
    for (const BoxInfo& box : boxes) {
        // Edges count as covered pixels, hence the + 1: a box from 0 to 9 is 10 wide.
        areas.push_back((box.x2 - box.x1 + 1) * (box.y2 - box.y1 + 1));
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size();) {
            const float ix1 = std::max(boxes[i].x1, boxes[j].x1);
            const float iy1 = std::max(boxes[i].y1, boxes[j].y1);
            const float ix2 = std::min(boxes[i].x2, boxes[j].x2);
            const float iy2 = std::min(boxes[i].y2, boxes[j].y2);
            const float w = std::max(ix2 - ix1 + 1, 0.0f);
            const float h = std::max(iy2 - iy1 + 1, 0.0f);
            const float intersection = w * h;
            // Two 10 by 10 boxes shifted by 5 pixels share 50 of 150 pixels, an overlap of 0.33.
            const float iou = intersection / (areas[i] + areas[j] - intersection);
            if (iou >= iouThreshold) {
                boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                // areas must lose the same position as boxes, or later overlaps would use the
                // wrong area. j stays put because the next box has moved into its place.
                areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
}

int softmax(const float* src, float* dst, int length) {
    if (length < 1) {
        return 0;
    }
    const float maximum = *std::max_element(src, src + length);
    float sum = 0.0f;
    for (int i = 0; i < length; ++i) {
        // Subtracting the maximum keeps every exponent at or below 0, so large logits cannot
        // overflow, and the largest one contributes about 0.967, which keeps the sum above zero.
        dst[i] = fastExp(src[i] - maximum);
        sum += dst[i];
    }
    for (int i = 0; i < length; ++i) {
        // The division also cancels the common scale error of fastExp.
        dst[i] /= sum;
    }
    return 0;
}

float fastExp(float x) {
    const double scaled = (static_cast<double>(x) * kLog2OfE + static_cast<double>(kExponentBias)) * kMantissaScale;
    // Below the range of the approximation the pattern would not be a small
    // positive number; exp is practically 0 there. Above it the exponent
    // overflows; the pattern is capped so that the conversion stays defined.
    if (!(scaled > 0.0)) {
        // Reached for x below about -88, and for NaN too, since the negated comparison is true for
        // it.
        return 0.0f;
    }
    const double capped = std::min(scaled, kMaxPattern);
    // softmax passes no x above 0, so its patterns stay below 127 * 2^23 and fit into 32 bits.
    const auto bits = static_cast<uint32_t>(static_cast<int64_t>(capped));
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

}  // namespace ORVEX2
