#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace ORVEX2 {

// Decoder for anchor-free detection networks: every cell of several feature
// grids predicts one class score and, per box side, a distribution over 8 bins
// of the distance from the cell centre to that side.

// One grid cell.
struct CenterPrior {
    int x = 0;       // grid column
    int y = 0;       // grid row
    int stride = 0;  // input pixels per grid cell
};

// One decoded box in pixels of the network input.
struct BoxInfo {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    float score = 0.0f;
    int label = 0;
};

// Height first, then width.
using InputSize = std::array<int, 2>;

constexpr int kAnchorFreeClasses = 1;
constexpr int kAnchorFreeBins = 8;
constexpr int kAnchorFreeSides = 4;  // left, top, right, bottom
constexpr int kAnchorFreeValuesPerPrior = kAnchorFreeClasses + kAnchorFreeSides * kAnchorFreeBins;

// Appends the cells of every stride, stride by stride, each row by row.
void buildCenterPriors(int inputHeight, int inputWidth, const std::vector<int>& strides,
                       std::vector<CenterPrior>& priors);

// Decodes every prior whose score is above the threshold into results[label].
// outputSize is the number of floats in output; priors beyond it are not read.
void decodeCenterPriors(const float* output, size_t outputSize, const std::vector<CenterPrior>& priors,
                        std::vector<std::vector<BoxInfo>>& results, const InputSize& size, float threshold);

// Box of one prior; bins points at the prior's 32 bin logits (left, top, right,
// bottom, 8 each).
BoxInfo distributionToBox(const float* bins, int label, int x, int y, int stride, float score, const InputSize& size);

// Sorts by score, descending, and removes every box overlapping a better one by
// at least iouThreshold (pixel-inclusive areas).
void nmsBoxInfos(std::vector<BoxInfo>& boxes, float iouThreshold);

// dst = softmax(src) over length values (length >= 1); returns 0.
int softmax(const float* src, float* dst, int length);

// Fast approximation of exp(x) by building the float's bit pattern.
float fastExp(float x);

}  // namespace ORVEX2
