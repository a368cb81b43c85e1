#include "tracking/LineIntersection.h"

#include <cmath>

namespace ORVEX2 {
namespace {

const float kMaxSlope = 3.0f;            // steeper lines are refused
const float kParallelTolerance = 0.01f;  // largest difference of the two absolute slopes

// Results of getSide.
const int kNoCrossing = 0;
const int kDownwards = 1;  // the last point outside the band lay below line 2
const int kUpwards = 2;    // it lay above line 1 only

// a - b, taken in 64 bits: coordinates at the ends of the int range must not overflow.
float difference(int a, int b) { return static_cast<float>(static_cast<int64_t>(a) - b); }

// Absolute slope of the line through a and b; the caller excludes a.x == b.x.
float absSlope(cv::Point a, cv::Point b) { return std::fabs(difference(a.y, b.y)) / std::fabs(difference(a.x, b.x)); }

// y = k * x + b through two points of different x.
void lineCoefficients(cv::Point a, cv::Point b, float& k, float& offset) {
    k = difference(a.y, b.y) / difference(a.x, b.x);
    offset = static_cast<float>(a.y) - static_cast<float>(a.x) * k;
}

}  // namespace

LineIntersection::LineIntersection(cv::Point a1, cv::Point a2, cv::Point b1, cv::Point b2) {
    if (a1.x == a2.x || b1.x == b2.x || absSlope(a1, a2) > kMaxSlope || absSlope(b1, b2) > kMaxSlope) {
        status = LINES_STEEP;
    } else if (std::fabs(absSlope(a1, a2) - absSlope(b1, b2)) > kParallelTolerance) {
        status = LINES_NOT_PARALLEL;
    } else {
        p1 = a1;
        p2 = a2;
        p3 = b1;
        p4 = b2;
    }
}

int LineIntersection::getSide(const std::vector<PointTrajectory>& points) const {
    if (p1.x == 0 && p2.x == 0) return kNoCrossing;
    float k1, b1, k2, b2;
    lineCoefficients(p1, p2, k1, b1);
    lineCoefficients(p3, p4, k2, b2);
    bool aboveFirst = false;
    bool belowSecond = false;
    int side = kNoCrossing;
    for (const PointTrajectory& point : points) {
        const float x = static_cast<float>(point.point.x);
        const float y = static_cast<float>(point.point.y);
        if (x * k1 + b1 > y) {
            aboveFirst = true;
            side = kUpwards;
        }
        if (y > x * k2 + b2) {
            belowSecond = true;
            side = kDownwards;
        }
    }
    return aboveFirst && belowSecond ? side : kNoCrossing;
}

cv::Point LineIntersection::getPoint(bool secondLine, uint8_t index) const {
    if (secondLine) return index == 0 ? p3 : p4;
    return index == 0 ? p1 : p2;
}

}  // namespace ORVEX2
