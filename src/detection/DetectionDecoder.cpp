#include "detection/DetectionDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace ORVEX2 {
namespace {

const std::vector<int> gridStrides = {8, 16, 32};  // input pixels per cell of the three grids
constexpr float nmsThreshold = 0.45f;              // overlap above which the weaker box is dropped
constexpr int kObjectness = 4;                     // position of the objectness in an output row

// A box coordinate in network-input pixels rounded to the nearest integer
// (halves to the even neighbour), then scaled by numerator / denominator:
// multiplied first, the quotient truncated toward zero. Within the 32-bit range
// this is the 32-bit arithmetic; coordinates beyond it, which only a broken
// network gives, are held at its ends instead of overflowing.
int scaledCoordinate(float value, int numerator, int denominator) {
    constexpr float intRange = 2147483648.0f;
    const auto rounded = static_cast<int64_t>(std::nearbyint(std::clamp(value, -intRange, intRange)));
    const int64_t scaled = rounded * numerator / denominator;
    return static_cast<int>(std::clamp<int64_t>(scaled, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

}  // namespace

size_t gridCellCount(int inputHeight, int inputWidth) {
    size_t cells = 0;
    for (int stride : gridStrides) {
        cells += static_cast<size_t>(inputHeight / stride) * static_cast<size_t>(inputWidth / stride);
    }
    return cells;
}

void buildGridStrides(const std::vector<int>& strides, std::vector<GridAndStride>& grids, int inputHeight,
                      int inputWidth) {
    for (int stride : strides) {
        const int rows = inputHeight / stride;
        const int cols = inputWidth / stride;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                grids.push_back({c, r, stride});
            }
        }
    }
}

namespace {

// Whether a class of the row scores above the threshold (objectness times class).
bool anyClassAbove(const float* row, int numClasses, float threshold) {
    for (int c = 0; c < numClasses; ++c) {
        if (row[kObjectness] * row[kGridRowHead + c] > threshold) {
            return true;
        }
    }
    return false;
}

}  // namespace

void generateProposals(const std::vector<GridAndStride>& grids, const float* data, std::vector<Object>& proposals,
                       int numClasses, float threshold) {
    const size_t rowLength = static_cast<size_t>(numClasses + kGridRowHead);
    for (size_t i = 0; i < grids.size(); ++i) {
        const float* row = data + i * rowLength;
        // Most cells hold no object: their boxes are not worked out.
        if (!anyClassAbove(row, numClasses, threshold)) {
            continue;
        }
        const GridAndStride& cell = grids[i];
        const auto stride = static_cast<float>(cell.stride);
        const float cx = (row[0] + static_cast<float>(cell.gridX)) * stride;
        const float cy = (row[1] + static_cast<float>(cell.gridY)) * stride;
        const float w = std::exp(row[2]) * stride;
        const float h = std::exp(row[3]) * stride;
        const float x0 = cx - w * 0.5f;
        const float y0 = cy - h * 0.5f;
        // A box that is no number (an infinite size or a NaN offset) has no place.
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(w) || !std::isfinite(h)) {
            continue;
        }
        for (int c = 0; c < numClasses; ++c) {
            const float prob = row[kObjectness] * row[kGridRowHead + c];
            if (prob > threshold) {
                proposals.push_back({cv::Rect_<float>(x0, y0, w, h), c, prob});
            }
        }
    }
}

void quickSortByProb(std::vector<Object>& proposals, int left, int right) {
    int i = left;
    int j = right;
    const float pivot = proposals[(left + right) / 2].prob;
    while (i <= j) {
        while (proposals[i].prob > pivot) {
            ++i;
        }
        while (proposals[j].prob < pivot) {
            --j;
        }
        if (i <= j) {
            std::swap(proposals[i], proposals[j]);
            ++i;
            --j;
        }
    }
    if (left < j) {
        quickSortByProb(proposals, left, j);
    }
    if (i < right) {
        quickSortByProb(proposals, i, right);
    }
}

void sortByProb(std::vector<Object>& proposals) {
    if (!proposals.empty()) {
        quickSortByProb(proposals, 0, static_cast<int>(proposals.size()) - 1);
    }
}

float intersectionArea(const Object& a, const Object& b) { return (a.rect & b.rect).area(); }

void nonMaxSuppression(const std::vector<Object>& proposals, std::vector<int>& picked, float iouThreshold) {
    picked.clear();
    std::vector<float> areas;
    areas.reserve(proposals.size());
    for (const Object& proposal : proposals) {
        areas.push_back(proposal.rect.area());
    }
    for (size_t i = 0; i < proposals.size(); ++i) {
        bool keep = true;
        for (int j : picked) {
            const float inter = intersectionArea(proposals[i], proposals[j]);
            if (inter / (areas[j] + areas[i] - inter) > iouThreshold) {
                keep = false;
            }
        }
        if (keep) {
            picked.push_back(static_cast<int>(i));
        }
    }
}

void decodeOutputs(const float* data, std::vector<DetectedObject>& out, int sourceWidth, int sourceHeight,
                   int inputHeight, int inputWidth, float threshold, int numClasses) {
    std::vector<GridAndStride> grids;
    buildGridStrides(gridStrides, grids, inputHeight, inputWidth);
    std::vector<Object> proposals;
    generateProposals(grids, data, proposals, numClasses, threshold);
    sortByProb(proposals);
    std::vector<int> picked;
    nonMaxSuppression(proposals, picked, nmsThreshold);

    out.resize(picked.size());
    for (size_t k = 0; k < picked.size(); ++k) {
        const Object& proposal = proposals[picked[k]];
        DetectedObject& box = out[k];
        box.prob = proposal.prob;
        box.label = proposal.label;
        // Rounded first, then scaled in integers: multiply, then divide with truncation.
        box.rect.x = scaledCoordinate(proposal.rect.x, sourceWidth, inputWidth);
        box.rect.y = scaledCoordinate(proposal.rect.y, sourceHeight, inputHeight);
        box.rect.width = scaledCoordinate(proposal.rect.width, sourceWidth, inputWidth);
        box.rect.height = scaledCoordinate(proposal.rect.height, sourceHeight, inputHeight);
    }
}

}  // namespace ORVEX2
