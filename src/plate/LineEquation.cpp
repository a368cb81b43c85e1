/*
 * Fits lines through point pairs, intersects them and shifts them in parallel, solving along
 * whichever axis keeps slopes within -1 to 1, so steep plate sides never need an infinite slope.
 */
#include "plate/LineEquation.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace ORVEX2 {

namespace {

constexpr float kParallelTolerance = 0.01f;  // lines nearer to parallel count as parallel

LineEquation degenerateLine() { return LineEquation{INT_MAX, FLT_MAX, FLT_MAX}; }

}  // namespace

LineEquation lineFromPoints(const cv::Point2f& p1, const cv::Point2f& p2) {
    // A tie at exactly 45 degrees takes the horizontal form; (0,0) to (2,10) gives x = 0.2*y.
    if (std::fabs(p1.y - p2.y) > std::fabs(p1.x - p2.x)) {
        const float dy = p2.y - p1.y;
        if (std::fabs(dy) < FLT_EPSILON) {
            return degenerateLine();
        }
        const float k = (p2.x - p1.x) / dy;
        return LineEquation{kLineVertical, k, p1.x - k * p1.y};
    }
    const float dx = p2.x - p1.x;
    // Coinciding points end here, since equal differences fail the comparison above.
    if (std::fabs(dx) < FLT_EPSILON) {
        return degenerateLine();
    }
    const float k = (p2.y - p1.y) / dx;
    return LineEquation{kLineHorizontal, k, p1.y - k * p1.x};
}

int intersectLines(const LineEquation& l1, const LineEquation& l2, float& x, float& y) {
    const float k1 = l1.k;
    const float b1 = l1.b;
    const float k2 = l2.k;
    const float b2 = l2.b;
    if (l1.type == l2.type) {
        if (std::fabs(k1 - k2) < kParallelTolerance) {
            return 1;
        }
        // Both lines give the value (y for type 1, x for type 2) from the argument.
        const float argument = (b2 - b1) / (k1 - k2);
        const float value = b1 + k1 * argument;
        if (l1.type == kLineHorizontal) {
            x = argument;
            y = value;
        } else {
            y = argument;
            x = value;
        }
        return 0;
    }
    // Substituting one form into the other leaves y * (1 - k1*k2); this nears zero only when both
    // lines approach the same diagonal. For y = 0.5x + 1 and x = 0.5y + 2 it is 0.75, giving y =
    // 2.67, x = 3.33.
    const float denominator = 1.0f - k1 * k2;
    if (std::fabs(denominator) < kParallelTolerance) {
        return 1;
    }
    if (l1.type == kLineHorizontal) {
        y = (b1 + k1 * b2) / denominator;
        x = b2 + k2 * y;
    } else {
        y = (b2 + k2 * b1) / denominator;
        x = b1 + k1 * y;
    }
    return 0;
}

LineEquation lineThroughPoint(const LineEquation& line, const cv::Point2f& p) {
    LineEquation result = line;
    result.b = line.type == kLineHorizontal ? p.y - line.k * p.x : p.x - line.k * p.y;
    return result;
}

}  // namespace ORVEX2
