#pragma once

#include <opencv2/core.hpp>

namespace ORVEX2 {

// One box of a detection network, in pixels of the source image.
struct DetectedObject {
    float prob = 0.0f;
    cv::Rect rect;
    int label = 0;
};

}  // namespace ORVEX2
