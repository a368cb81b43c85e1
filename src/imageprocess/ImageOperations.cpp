/*
 * Warps a four-point region into an upright image, and grows or intersects rectangles in pixel
 * coordinates. The functions share no state and leave their inputs unchanged, so they can be
 * called in any order.
 */
#include "imageprocess/ImageOperations.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Precondition.h"

namespace ORVEX2 {

namespace {

// Orders a pair of points sharing a side into (top, bottom): the second point is
// the bottom one only when its y is strictly greater.
void splitPair(const cv::Point2f& first, const cv::Point2f& second, cv::Point2f& top, cv::Point2f& bottom) {
    if (second.y > first.y) {
        top = first;
        bottom = second;
    } else {
        top = second;
        bottom = first;
    }
}

// The cast drops the fraction: size 50 with factor 0.25 gives 12, so a minPad of 15 wins.
int padding(int size, int minPad, float factor) {
    return std::max(minPad, static_cast<int>(static_cast<float>(size) * factor));
}

}  // namespace

cv::Mat turnImage(const cv::Mat& image, const std::vector<cv::Point2f>& points, int width, int height) {
    ORVEX2_REQUIRE(points.size() == 4);
    std::vector<cv::Point2f> sorted = points;
    // After sorting by x, the first two points form the left side and the last two the right.
    // splitPair then fills source as top-left, top-right, bottom-left, bottom-right, which must
    // match the order of destination.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    cv::Point2f source[4];
    splitPair(sorted[0], sorted[1], source[0], source[2]);
    splitPair(sorted[2], sorted[3], source[1], source[3]);
    const float right = static_cast<float>(width - 1);
    const float bottom = static_cast<float>(height - 1);
    const cv::Point2f destination[4] = {{0.0f, 0.0f}, {right, 0.0f}, {0.0f, bottom}, {right, bottom}};
    const cv::Mat transform = cv::getPerspectiveTransform(source, destination, cv::DECOMP_LU);
    cv::Mat result;
    cv::warpPerspective(image, result, transform, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    return result;
}

cv::Rect expandRect(const cv::Mat& image, const cv::Rect& rect, int minPad, float factor) {
    const int dx = padding(rect.width, minPad, factor);
    const int dy = padding(rect.height, minPad, factor);
    const int left = std::max(0, rect.x - dx);
    const int top = std::max(0, rect.y - dy);
    // Measured from the clamped left, so padding cut off there is not added on the right: x 5,
    // width 20 and dx 10 give left 0 and width 35.
    int width = rect.x + rect.width + dx - left;
    if (left + width > image.cols) {
        width = image.cols - left;
    }
    int height = rect.y + rect.height + dy - top;
    if (top + height > image.rows) {
        height = image.rows - top;
    }
    return cv::Rect(left, top, width, height);
}

cv::Rect intersectRect(const cv::Rect& a, const cv::Rect& b) {
    const int x = std::max(a.x, b.x);
    const int y = std::max(a.y, b.y);
    const int width = std::min(a.x + a.width, b.x + b.width) - x;
    const int height = std::min(a.y + a.height, b.y + b.height) - y;
    // Rectangles that merely touch have a zero width or height here and count as disjoint.
    if (width > 0 && height > 0) {
        return cv::Rect(x, y, width, height);
    }
    return cv::Rect(0, 0, 0, 0);
}

}  // namespace ORVEX2
