#pragma once

#include <opencv2/core.hpp>

namespace ORVEX2 {

// The object-detection network's class of a number plate (label of a DetectedObject).
constexpr int kPlateClass = 0;

// One box of a detection network, in pixels of the source image.
struct DetectedObject {
    float prob = 0.0f;
    cv::Rect rect;
    int label = 0;
};

}  // namespace ORVEX2
