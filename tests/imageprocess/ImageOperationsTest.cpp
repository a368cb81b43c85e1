/*
 * Checks turnImage, expandRect and intersectRect on small inputs. The turnImage tests give it four
 * unordered points and compare the output pixel by pixel with warpCorners, which is handed the
 * same points already in their roles. The images are random noise, so a swapped corner shows up as
 * a difference. The rectangle tests run through tables of inputs and expected results.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "imageprocess/ImageOperations.h"

namespace ORVEX2 {
namespace {

cv::Mat noiseImage(int rows, int cols) {
    cv::Mat image(rows, cols, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

// The warp turnImage should produce once the corners are known.
cv::Mat warpCorners(const cv::Mat& image, cv::Point2f topLeft, cv::Point2f topRight, cv::Point2f bottomLeft,
                    cv::Point2f bottomRight, int width, int height) {
    const cv::Point2f source[4] = {topLeft, topRight, bottomLeft, bottomRight};
    // The targets stand in the same order as source, since the transform pairs them by index. The
    // far corners lie at width - 1 and height - 1, the last pixel and not one past it.
    const cv::Point2f target[4] = {{0, 0},
                                   {static_cast<float>(width - 1), 0},
                                   {0, static_cast<float>(height - 1)},
                                   {static_cast<float>(width - 1), static_cast<float>(height - 1)}};
    cv::Mat result;
    cv::warpPerspective(image, result, cv::getPerspectiveTransform(source, target), cv::Size(width, height),
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return result;
}

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    // Size and type are compared first because cv::norm throws when they differ; a largest
    // difference of 0 then means identical pixels.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

TEST(TurnImage, EveryOrderOfDistinctXGivesTheSameWarp) {
    const cv::Mat image = noiseImage(80, 120);
    std::vector<cv::Point2f> points = {{10, 12}, {100, 8}, {14, 70}, {110, 66}};
    const cv::Mat expected = warpCorners(image, points[0], points[1], points[2], points[3], 60, 20);
    // next_permutation stops after the last order, so the loop has to start from the lowest one to
    // reach all 4! = 24.
    std::sort(points.begin(), points.end(), [](auto a, auto b) { return a.x < b.x; });
    int orders = 0;
    do {
        EXPECT_TRUE(sameImage(turnImage(image, points, 60, 20), expected));
        ++orders;
    } while (std::next_permutation(points.begin(), points.end(), [](auto a, auto b) { return a.x < b.x; }));
    EXPECT_EQ(orders, 24);
}

TEST(TurnImage, PointsSharingAnXKeepTheirGivenOrder) {
    const cv::Mat image = noiseImage(80, 120);
    const cv::Point2f a{10, 10};
    const cv::Point2f b{60, 5};
    const cv::Point2f c{60, 70};
    const cv::Point2f d{110, 60};
    // b and c share x = 60: whichever comes first joins the left pair.
    EXPECT_TRUE(sameImage(turnImage(image, {a, b, c, d}, 50, 30), warpCorners(image, b, d, a, c, 50, 30)));
    // With c ahead of b the pairs are a, c and b, d. The smaller y is the top of its pair: a (10)
    // over c (70), b (5) over d (60).
    EXPECT_TRUE(sameImage(turnImage(image, {a, c, b, d}, 50, 30), warpCorners(image, a, b, c, d, 50, 30)));
}

TEST(TurnImage, WithinAPairOfEqualYTheLaterPointIsTheTop) {
    const cv::Mat image = noiseImage(80, 120);
    const cv::Point2f leftFirst{5, 40};
    const cv::Point2f leftSecond{20, 40};
    const cv::Point2f rightFirst{90, 10};
    const cv::Point2f rightSecond{100, 70};
    // Both left points have y = 40, so leftSecond becomes the top left corner. The right pair
    // differs, 10 against 70, and rightFirst is its top as usual.
    EXPECT_TRUE(sameImage(turnImage(image, {leftFirst, leftSecond, rightFirst, rightSecond}, 40, 40),
                          warpCorners(image, leftSecond, rightFirst, leftFirst, rightSecond, 40, 40)));
}

TEST(TurnImage, FullImageCornersGiveAnEqualImage) {
    const cv::Mat image = noiseImage(54, 208);
    // The corners already are the first and last pixels (207 = 208 - 1, 53 = 54 - 1), so the warp
    // maps each pixel onto itself and interpolation changes nothing.
    const cv::Mat turned = turnImage(image, {{0, 0}, {207, 0}, {0, 53}, {207, 53}}, 208, 54);
    EXPECT_TRUE(sameImage(turned, image));
}

TEST(TurnImageDeathTest, OtherThanFourPointsEndTheProcess) {
    EXPECT_DEATH(turnImage(noiseImage(10, 10), {{0, 0}, {9, 0}, {0, 9}}, 10, 10), "points.size\\(\\) == 4");
}

struct ExpandCase {
    cv::Rect rect;
    cv::Rect expected;
};

TEST(ExpandRect, PadsEachAxisByItsMarginAndClipsToTheImage) {
    const cv::Mat image(300, 400, CV_8UC3);
    const ExpandCase cases[] = {
        {{50, 50, 100, 25}, {48, 48, 104, 29}},  // 2 % is below the minimum pad
        {{50, 50, 300, 60}, {44, 48, 312, 64}},  // 6 left and right, 2 top and bottom
        {{50, 50, 200, 50}, {46, 48, 208, 54}},
        {{0, 0, 100, 25}, {0, 0, 102, 27}},          // top-left corner: only right and down
        {{300, 275, 100, 25}, {298, 273, 102, 27}},  // bottom-right corner
        {{1, 1, 398, 298}, {0, 0, 400, 300}},
    };
    for (const ExpandCase& c : cases) {
        // The pad on a side is the larger of 2 pixels and 2 % of the length on that axis. For 200
        // x 50 that is 4 across and 2 down: x 50 - 4 = 46, width 200 + 8 = 208, y 48, height 54.
        EXPECT_EQ(expandRect(image, c.rect, 2, 0.02f), c.expected) << c.rect;
    }
}

struct IntersectCase {
    cv::Rect a;
    cv::Rect b;
    cv::Rect expected;
};

TEST(IntersectRect, GivesTheOverlapOrTheZeroRectangle) {
    const IntersectCase cases[] = {
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {0, 0, 0, 0}},         // shared edge
        {{0, 0, 10, 10}, {10, 10, 5, 5}, {0, 0, 0, 0}},          // shared corner
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 0, 0}},          // disjoint
        {{0, 0, 100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}},  // nested
        {{5, 5, 10, 10}, {10, 0, 10, 8}, {10, 5, 5, 3}},         // overlapping
    };
    for (const IntersectCase& c : cases) {
        // Both argument orders must agree. In the last case x runs from max(5, 10) = 10 to min(15,
        // 20) = 15 and y from max(5, 0) = 5 to min(15, 8) = 8, which gives 5 x 3.
        EXPECT_EQ(intersectRect(c.a, c.b), c.expected) << c.a << " " << c.b;
        EXPECT_EQ(intersectRect(c.b, c.a), c.expected) << c.b << " " << c.a;
    }
}

}  // namespace
}  // namespace ORVEX2
