#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "openvino/DetectedObject.h"

namespace ORVEX2 {

// One cell of a detection grid.
struct GridAndStride {
    int gridX = 0;
    int gridY = 0;
    int stride = 0;
};

// One box proposal in network-input pixels (x, y the top-left corner).
struct Object {
    cv::Rect_<float> rect;
    int label = 0;
    float prob = 0.0f;
};

// Values of an output row before its class scores: x and y offset, log width,
// log height and objectness.
constexpr int kGridRowHead = 5;

// Turns the raw output of an anchor-free grid detector for one image (one row of
// numClasses + 5 floats per cell of the stride 8, 16 and 32 grids) into boxes in
// pixels of the source image. The output must hold gridCellCount rows.
void decodeOutputs(const float* data, std::vector<DetectedObject>& out, int sourceWidth, int sourceHeight,
                   int inputHeight, int inputWidth, float threshold, int numClasses);

// Number of cells of the three grids over an input of the given size.
size_t gridCellCount(int inputHeight, int inputWidth);

void buildGridStrides(const std::vector<int>& strides, std::vector<GridAndStride>& grids, int inputHeight,
                      int inputWidth);
void generateProposals(const std::vector<GridAndStride>& grids, const float* data, std::vector<Object>& proposals,
                       int numClasses, float threshold);
void sortByProb(std::vector<Object>& proposals);
void quickSortByProb(std::vector<Object>& proposals, int left, int right);
void nonMaxSuppression(const std::vector<Object>& proposals, std::vector<int>& picked, float iouThreshold);
float intersectionArea(const Object& a, const Object& b);

}  // namespace ORVEX2
