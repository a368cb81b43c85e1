/*
 * Tests the line helpers on hand-computed values. A line of type 1 is y = kx + b and one of type 2
 * is x = ky + b, which keeps steep lines finite. The cases cover choosing the form from two
 * points, intersecting lines of equal and mixed forms, and shifting a line to a given point.
 */
#include <cfloat>
#include <climits>

#include <gtest/gtest.h>

#include "plate/LineEquation.h"

namespace ORVEX2 {
namespace {

struct LineCase {
    cv::Point2f p1;
    cv::Point2f p2;
    int type;
    float k;
    float b;
};

// From (40, 0) to (38, 10) y changes more, so x is expressed by y: k = -2 / 10 = -0.2 and b = 40.
// The pair (10, 6), (0, 5) runs right to left and still gives k = 0.1.
TEST(LineFromPoints, PicksTheFormByTheLargerDifference) {
    const LineCase cases[] = {
        {{0, 0}, {10, 10}, 1, 1.0f, 0.0f},  // exactly 45 degrees is type 1
        {{0, 0}, {3, 10}, 2, 0.3f, 0.0f},     {{10, 6}, {0, 5}, 1, 0.1f, 5.0f},
        {{40, 0}, {38, 10}, 2, -0.2f, 40.0f}, {{2, 3}, {2, 3}, INT_MAX, FLT_MAX, FLT_MAX},  // coinciding points
    };
    for (const LineCase& c : cases) {
        const LineEquation line = lineFromPoints(c.p1, c.p2);
        EXPECT_EQ(line.type, c.type) << c.p1 << c.p2;
        EXPECT_FLOAT_EQ(line.k, c.k) << c.p1 << c.p2;
        EXPECT_FLOAT_EQ(line.b, c.b) << c.p1 << c.p2;
    }
}

// Slopes 0.005 apart already count as parallel. The start values -7 and -9 would reveal any write
// to the outputs.
TEST(IntersectLines, ParallelLinesLeaveTheOutputsUntouched) {
    const LineEquation pairs[][2] = {
        {{1, 0.300f, 0.0f}, {1, 0.305f, 8.0f}},
        {{2, -0.1f, 3.0f}, {2, -0.095f, 50.0f}},
        {{1, 1.0f, 0.0f}, {2, 0.995f, 10.0f}},  // 1 - k1*k2 is nearly 0
    };
    for (const auto& pair : pairs) {
        float x = -7.0f;
        float y = -9.0f;
        EXPECT_EQ(intersectLines(pair[0], pair[1], x, y), 1);
        EXPECT_EQ(x, -7.0f);
        EXPECT_EQ(y, -9.0f);
    }
}

TEST(IntersectLines, SolvesEveryPairOfForms) {
    const LineEquation horizontal{1, 0.1f, 5.0f};  // y = 0.1x + 5
    const LineEquation vertical{2, -0.2f, 40.0f};  // x = -0.2y + 40
    // Substituting x gives y = 0.1(-0.2y + 40) + 5, so 1.02y = 9 and y is about 8.82, x about
    // 38.24. The order of the arguments must not matter.
    const float expectedY = (5.0f + 0.1f * 40.0f) / (1.0f + 0.02f);
    const float expectedX = 40.0f - 0.2f * expectedY;
    for (const bool horizontalFirst : {true, false}) {
        float x = 0.0f;
        float y = 0.0f;
        const int result = horizontalFirst ? intersectLines(horizontal, vertical, x, y)
                                           : intersectLines(vertical, horizontal, x, y);
        EXPECT_EQ(result, 0);
        EXPECT_FLOAT_EQ(y, expectedY);
        EXPECT_FLOAT_EQ(x, expectedX);
    }
    float x = 0.0f;
    float y = 0.0f;
    EXPECT_EQ(intersectLines({1, 0.5f, 0.0f}, {1, -0.5f, 10.0f}, x, y), 0);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);
    EXPECT_EQ(intersectLines({2, 0.5f, 0.0f}, {2, -0.5f, 10.0f}, x, y), 0);
    EXPECT_FLOAT_EQ(y, 10.0f);
    EXPECT_FLOAT_EQ(x, 5.0f);
}

TEST(LineThroughPoint, KeepsTypeAndSlope) {
    const LineEquation moved = lineThroughPoint({1, -0.05f, 30.0f}, {190.0f, 0.0f});
    EXPECT_EQ(moved.type, 1);
    EXPECT_FLOAT_EQ(moved.k, -0.05f);
    EXPECT_FLOAT_EQ(moved.b, 9.5f);
    const LineEquation steep = lineThroughPoint({2, 0.25f, 1.0f}, {10.0f, 8.0f});
    EXPECT_EQ(steep.type, 2);
    EXPECT_FLOAT_EQ(steep.k, 0.25f);
    EXPECT_FLOAT_EQ(steep.b, 8.0f);
}

}  // namespace
}  // namespace ORVEX2
