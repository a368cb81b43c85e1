#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tracking/LineIntersection.h"
#include "tracking/Orvex2Trajectory.h"

namespace ORVEX2 {
namespace {

struct LinesCase {
    cv::Point p1, p2, p3, p4;
    int code;
};

TEST(LineIntersection, AcceptsOnlyFlatNearlyParallelLines) {
    // Steepness is judged before parallelism: slopes 3 and 3.01 give the vertical code, not the
    // parallel one. In the rows across the int range a difference reaches 4294967295, which a
    // 32-bit int cannot hold.
    const LinesCase cases[] = {
        {{0, 100}, {640, 100}, {0, 200}, {640, 200}, OX_OK},                          // horizontal
        {{10, 0}, {10, 100}, {0, 200}, {640, 200}, OX_TRAJECTORYVERTICALLINES},       // line 1 vertical
        {{0, 100}, {640, 100}, {30, 0}, {30, 300}, OX_TRAJECTORYVERTICALLINES},       // line 2 vertical
        {{0, 0}, {10, 30}, {100, 0}, {110, 30}, OX_OK},                               // slope exactly 3
        {{0, 0}, {100, 301}, {200, 0}, {300, 301}, OX_TRAJECTORYVERTICALLINES},       // 3.01
        {{0, 0}, {10, 30}, {200, 0}, {300, 301}, OX_TRAJECTORYVERTICALLINES},         // 3.01 on line 2
        {{0, 0}, {100, 50}, {0, 300}, {100, 250}, OX_OK},                             // 0.5 and -0.5
        {{0, 0}, {1000, 200}, {0, 100}, {1000, 315}, OX_TRAJECTORYNOTPARALLELLINES},  // 0.2 and 0.215
        {{INT_MIN, 0}, {INT_MAX, 0}, {INT_MIN, 10}, {INT_MAX, 10}, OX_OK},            // across the int range
        {{0, INT_MIN}, {1, INT_MAX}, {0, 0}, {640, 0}, OX_TRAJECTORYVERTICALLINES},   // rises the whole range
    };
    for (const LinesCase& c : cases) {
        TrajectoryNumber tracker(640, 480, 1000, 100, 1);
        EXPECT_EQ(tracker.createLineIntersection(c.p1, c.p2, c.p3, c.p4), c.code) << c.p2 << " " << c.p4;
        const LineIntersection lines(c.p1, c.p2, c.p3, c.p4);
        const bool stored = c.code == OX_OK;
        EXPECT_EQ(lines.getPoint(false, 0), stored ? c.p1 : cv::Point());
        EXPECT_EQ(lines.getPoint(false, 1), stored ? c.p2 : cv::Point());
        EXPECT_EQ(lines.getPoint(true, 0), stored ? c.p3 : cv::Point());
        EXPECT_EQ(lines.getPoint(true, 1), stored ? c.p4 : cv::Point());
    }
}

std::vector<PointTrajectory> trajectory(const std::vector<cv::Point>& points) {
    std::vector<PointTrajectory> result;
    for (const cv::Point& p : points) result.push_back({p, 1, 0});
    return result;
}

TEST(LineIntersection, SideOfTheBandBetweenHorizontalLines) {
    // Line 1 at y 100 above line 2 at y 200 (image coordinates).
    const LineIntersection lines({0, 100}, {640, 100}, {0, 200}, {640, 200});
    // A side needs points on both outer sides. In the row ending at y 40 the track goes above,
    // below and above again, so the answer is 2.
    const std::pair<std::vector<cv::Point>, int> cases[] = {
        {{}, 0},
        {{{10, 150}, {20, 160}}, 0},            // inside the band
        {{{10, 50}, {20, 60}}, 0},              // above line 1 only
        {{{10, 250}, {20, 260}}, 0},            // below line 2 only
        {{{10, 50}, {20, 150}, {30, 250}}, 1},  // downwards
        {{{10, 250}, {20, 150}, {30, 50}}, 2},  // upwards
        {{{10, 50}, {30, 250}, {40, 40}}, 2},   // the last point outside the band decides
        {{{10, 100}, {30, 200}}, 0},            // on the lines is inside
    };
    for (const auto& c : cases) EXPECT_EQ(lines.getSide(trajectory(c.first)), c.second) << c.first.size();
}

TEST(LineIntersection, SideOfLinesAcrossTheWholeIntRange) {
    const LineIntersection lines({INT_MIN, 100}, {INT_MAX, 100}, {INT_MIN, 200}, {INT_MAX, 200});
    EXPECT_EQ(lines.getSide(trajectory({{10, 50}, {20, 250}})), 1);
    EXPECT_EQ(lines.getSide(trajectory({{10, 250}, {20, 50}})), 2);
}

TEST(LineIntersection, SideOfSlopedLines) {
    // y = 0.5 x + 100 and y = 0.5 x + 200.
    const LineIntersection lines({0, 100}, {200, 200}, {0, 200}, {200, 300});
    EXPECT_EQ(lines.getSide(trajectory({{200, 190}, {0, 210}})), 1);
    EXPECT_EQ(lines.getSide(trajectory({{0, 210}, {200, 190}})), 2);
    EXPECT_EQ(lines.getSide(trajectory({{200, 210}, {0, 190}})), 0);  // both inside the band
}

TEST(LineIntersection, RefusedLinesNeverReportACrossing) {
    // At x 10 the first pair lies at y 2 and 102.15, so these points would count as a downward
    // crossing if the pair had been accepted.
    const std::vector<PointTrajectory> crossing = trajectory({{10, 0}, {10, 1000}});
    for (const LinesCase& c : {LinesCase{{0, 0}, {1000, 200}, {0, 100}, {1000, 315}, 0},
                               LinesCase{{10, 0}, {10, 100}, {0, 200}, {640, 200}, 0}}) {
        EXPECT_EQ(LineIntersection(c.p1, c.p2, c.p3, c.p4).getSide(crossing), 0);
    }
}

}  // namespace
}  // namespace ORVEX2
