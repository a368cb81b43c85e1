#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ORVEX2 {

// Warps the quadrilateral given by four points (in any order) onto an upright
// width x height image. The points are sorted by x (stably) into a left and a
// right pair; within a pair the point with the strictly larger y is the bottom one.
cv::Mat turnImage(const cv::Mat& image, const std::vector<cv::Point2f>& points, int width, int height);

// Grows rect by max(minPad, trunc(factor * size)) on each side of each axis,
// clipped to the image.
cv::Rect expandRect(const cv::Mat& image, const cv::Rect& rect, int minPad, float factor);

// The intersection of two rectangles, or (0, 0, 0, 0) when they are disjoint or
// only touch.
cv::Rect intersectRect(const cv::Rect& a, const cv::Rect& b);

}  // namespace ORVEX2
