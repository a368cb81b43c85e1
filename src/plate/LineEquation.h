#pragma once

#include <opencv2/core.hpp>

namespace ORVEX2 {

// A straight line in one of two explicit forms, chosen so that |k| <= 1:
// type 1 is y = k*x + b (at most 45 degrees from the horizontal), type 2 is
// x = k*y + b (closer to the vertical). A line through two coinciding points is
// degenerate: type INT_MAX, k and b FLT_MAX.
struct LineEquation {
    int type = 1;
    float k = 0.0f;
    float b = 0.0f;
};

constexpr int kLineHorizontal = 1;
constexpr int kLineVertical = 2;

// The line through p1 and p2, in the form picked by the larger coordinate difference.
LineEquation lineFromPoints(const cv::Point2f& p1, const cv::Point2f& p2);

// Intersects two lines of types 1 or 2. Returns 1 (x and y untouched) when they are
// nearly parallel, else writes the crossing point and returns 0.
int intersectLines(const LineEquation& l1, const LineEquation& l2, float& x, float& y);

// The line of the same type and slope that passes through p.
LineEquation lineThroughPoint(const LineEquation& line, const cv::Point2f& p);

}  // namespace ORVEX2
