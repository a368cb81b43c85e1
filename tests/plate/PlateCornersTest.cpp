#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "plate/Orvex2PlatePreprocess.h"

namespace ORVEX2 {
namespace {

struct Contour {
    const char* name;
    int cols;
    int rows;
    std::vector<cv::Point> points;
    int boxWidth;  // 0: the contour's own bounding box
};

bool runFindCorners(const Contour& c, std::vector<cv::Point2f>& corners, float& scale) {
    const cv::Mat gray(c.rows, c.cols, CV_8UC1, cv::Scalar(0));
    cv::Rect box = cv::boundingRect(c.points);
    if (c.boxWidth > 0) {
        box.width = c.boxWidth;
    }
    return PlatePreprocess::findPlateCorners(gray, box, c.points, corners, scale);
}

const std::vector<cv::Point> kRectangle = {{5, 5}, {202, 5}, {202, 48}, {5, 48}};

TEST(FindPlateCorners, UprightRectangleReachesTheCutOutTopAndBottom) {
    std::vector<cv::Point2f> corners;
    float scale = 0.0f;
    ASSERT_TRUE(runFindCorners({"rectangle", 208, 54, kRectangle, 0}, corners, scale));
    // Top and bottom lines are moved to where the border edges meet rows 0 and 53.
    const std::vector<cv::Point2f> expected = {{5, 0}, {202, 0}, {5, 53}, {202, 53}};
    ASSERT_EQ(corners.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-4) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-4) << i;
    }
    EXPECT_FLOAT_EQ(scale, 53.0f / 197.0f);
}

// Each failing contour differs from a passing one in the one property that makes
// it fail, so a false result comes from that property.
TEST(FindPlateCorners, AcceptsAndRejectsContours) {
    const Contour passing[] = {
        {"box 100 wide", 208, 54, kRectangle, 100},
        // A second slope group four bins from the peak is no rival.
        {"near second slope",
         211,
         66,
         {{5, 5}, {205, 5}, {205, 30}, {15, 13}, {5, 60}, {205, 60}, {205, 48}, {15, 31}},
         0},
    };
    for (const Contour& c : passing) {
        std::vector<cv::Point2f> corners;
        float scale = 0.0f;
        EXPECT_TRUE(runFindCorners(c, corners, scale)) << c.name;
        EXPECT_EQ(corners.size(), 4u) << c.name;
    }
    const Contour failing[] = {
        {"box 99 wide", 208, 54, kRectangle, 99},
        {"one long horizontal edge", 208, 210, {{5, 5}, {205, 5}, {205, 200}, {195, 200}}, 0},
        // Equally long top and bottom whose slopes lie ten bins apart.
        {"second slope peak", 210, 70, {{5, 5}, {205, 5}, {205, 60}, {5, 20}}, 0},
        {"one edge of the peak slope", 208, 66, {{5, 5}, {205, 5}, {205, 40}, {55, 25}, {5, 60}}, 0},
        {"top and bottom too close", 208, 120, kRectangle, 0},
        {"no right border", 260, 54, kRectangle, 0},
        {"left side on the cut-out border", 208, 54, {{0, 5}, {202, 5}, {202, 48}, {0, 48}}, 0},
        {"left border not perpendicular", 208, 64, {{40, 5}, {205, 5}, {205, 60}, {5, 60}}, 0},
    };
    for (const Contour& c : failing) {
        std::vector<cv::Point2f> corners;
        float scale = -1.0f;
        EXPECT_FALSE(runFindCorners(c, corners, scale)) << c.name;
        EXPECT_EQ(scale, -1.0f) << c.name;
    }
}

TEST(FindPlateCorners, FurthestReachingBordersWinAndTiesGoToTheFirst) {
    struct Case {
        const char* name;
        std::vector<cv::Point> points;
        cv::Point left[2];
        cv::Point right[2];
    };
    const Case cases[] = {
        // Left candidates reach x = 5 then x = 3, right ones x = 203 then x = 205.
        {"furthest",
         {{20, 5}, {190, 5}, {203, 35}, {205, 62}, {20, 62}, {5, 35}, {3, 8}},
         {{5, 35}, {3, 8}},
         {{203, 35}, {205, 62}}},
        // Both left candidates reach x = 3.
        {"tie", {{20, 5}, {190, 5}, {205, 62}, {12, 62}, {3, 35}, {5, 8}}, {{12, 62}, {3, 35}}, {{190, 5}, {205, 62}}},
    };
    for (const Case& c : cases) {
        std::vector<cv::Point2f> corners;
        float scale = 0.0f;
        ASSERT_TRUE(runFindCorners({c.name, 210, 66, c.points, 0}, corners, scale)) << c.name;
        const LineEquation left = lineFromPoints(c.left[0], c.left[1]);
        const LineEquation right = lineFromPoints(c.right[0], c.right[1]);
        for (const int i : {0, 2}) {
            EXPECT_NEAR(corners[i].x, left.k * corners[i].y + left.b, 1e-3) << c.name << i;
        }
        for (const int i : {1, 3}) {
            EXPECT_NEAR(corners[i].x, right.k * corners[i].y + right.b, 1e-3) << c.name << i;
        }
    }
}

TEST(FindPlateCorners, TopLineRisingRightIsMovedToWhereTheRightBorderMeetsRowZero) {
    // Right border x = 0.1 y + 190 meets y = 0 at x = 190 in a 200-wide cut-out.
    const Contour c{"rising top", 200, 75, {{5, 21}, {191, 10}, {196, 60}, {5, 70}}, 0};
    std::vector<cv::Point2f> corners;
    float scale = 0.0f;
    ASSERT_TRUE(runFindCorners(c, corners, scale));
    EXPECT_NEAR(corners[1].x, 190.0f, 1e-3);
    EXPECT_NEAR(corners[1].y, 0.0f, 1e-3);
    EXPECT_NEAR(corners[1].y - corners[0].y, -0.06f * (corners[1].x - corners[0].x), 1e-3);
}

// A rectangle 200 long and 80 across with long-side slope 0.05, in OpenCV's
// corner order (bottom-left, top-left, top-right, bottom-right); the bottom-left
// corner lies 4 pixels left of the top-left one.
const std::vector<cv::Point2f> kTilted = {{6, 90}, {10, 10}, {210, 20}, {206, 100}};

TEST(CheckRotatedCorners, PullsCornersStickingOutOntoTheBoxAlongTheLongSide) {
    std::vector<cv::Point2f> corners;
    float scale = 0.0f;
    // Box left edge 11: the bottom-left corner is 5 pixels outside, the top-left
    // one exactly 1 (it stays).
    EXPECT_TRUE(PlatePreprocess::checkRotatedCorners(220, cv::Rect(11, 0, 199, 110), kTilted, corners, scale));
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_FLOAT_EQ(corners[0].x, 11.0f);
    EXPECT_FLOAT_EQ(corners[0].y, 90.0f + 0.05f * 5.0f);
    EXPECT_EQ(corners[1], kTilted[1]);
    EXPECT_EQ(corners[2], kTilted[2]);
    EXPECT_EQ(corners[3], kTilted[3]);
    EXPECT_NEAR(scale, cv::norm(kTilted[0] - kTilted[1]) / cv::norm(kTilted[1] - kTilted[2]), 1e-6);
}

TEST(CheckRotatedCorners, ScaleAndSpanCases) {
    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        int width;
        cv::Rect box;
        float scale;
        bool cornersKept;
        bool ok;
    };
    const float tiltedScale = static_cast<float>(80.0 * std::sqrt(1.0025) / (200.0 * std::sqrt(1.0025)));
    const Case cases[] = {
        {"200 x 60", {{0, 60}, {0, 0}, {200, 0}, {200, 60}}, 210, {0, 0, 201, 61}, 0.3f, true, true},
        // Not elongated: corners outside the box stay where they are.
        {"100 x 80", {{0, 80}, {0, 0}, {100, 0}, {100, 80}}, 110, {20, 0, 60, 81}, 0.8f, true, true},
        // Too narrow for the cut-out: corners and scale are still written.
        {"span below 85 %", kTilted, 300, {11, 0, 199, 110}, tiltedScale, false, false},
        // No side length: a finite scale that never leads to a warp.
        {"zero size", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 100, {5, 5, 1, 1}, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        std::vector<cv::Point2f> corners = {{1, 1}};
        float scale = -1.0f;
        EXPECT_EQ(PlatePreprocess::checkRotatedCorners(c.width, c.box, c.points, corners, scale), c.ok) << c.name;
        EXPECT_NEAR(scale, c.scale, 1e-6) << c.name;
        ASSERT_EQ(corners.size(), 4u) << c.name;
        EXPECT_EQ(corners == c.points, c.cornersKept) << c.name;
    }
}

}  // namespace
}  // namespace ORVEX2
