/*
 * Draws a synthetic plate scene with known corners and measures how far a plate's top edge tilts.
 * An upright plate is painted first, then warped onto four computed corners over a plain
 * background and slightly blurred. The edge functions rely on the same grey levels to tell plate
 * from background.
 */
#include "DrawnPlate.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ORVEX2 {

namespace {

// The edge threshold is the midpoint of background and plate, (70 + 200) / 2 = 135, so the symbols
// at 25 never count as light.
constexpr int kBackground = 70;
constexpr int kPlate = 200;
constexpr int kSymbols = 25;
const cv::Size kScene(640, 360);
const cv::Size kPlateSize(260, 56);

cv::Mat drawUprightPlate() {
    cv::Mat plate(kPlateSize, CV_8UC3, cv::Scalar::all(kPlate));
    cv::putText(plate, "A123BC", cv::Point(14, 46), cv::FONT_HERSHEY_SIMPLEX, 1.55, cv::Scalar::all(kSymbols), 4,
                cv::LINE_AA);
    return plate;
}

}  // namespace

DrawnPlate drawPlate(double angleDegrees, double perspective) {
    const cv::Point2f centre(kScene.width / 2.0f, kScene.height / 2.0f);
    const float halfW = kPlateSize.width / 2.0f;
    const float halfH = kPlateSize.height / 2.0f;
    // Only the right side shrinks: a perspective of 0.06 turns its half height of 28 into 26.32.
    const float rightHalfH = halfH * static_cast<float>(1.0 - perspective);
    const std::vector<cv::Point2f> local = {
        {-halfW, -halfH}, {halfW, -rightHalfH}, {-halfW, halfH}, {halfW, rightHalfH}};
    const double angle = angleDegrees * CV_PI / 180.0;
    const float c = static_cast<float>(std::cos(angle));
    const float s = static_cast<float>(std::sin(angle));
    DrawnPlate drawn;
    for (const cv::Point2f& p : local) {
        drawn.corners.emplace_back(centre.x + c * p.x - s * p.y, centre.y + s * p.x + c * p.y);
    }
    const float w = static_cast<float>(kPlateSize.width - 1);
    const float h = static_cast<float>(kPlateSize.height - 1);
    const cv::Point2f source[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    const cv::Point2f target[4] = {drawn.corners[0], drawn.corners[1], drawn.corners[2], drawn.corners[3]};
    drawn.image = cv::Mat(kScene, CV_8UC3, cv::Scalar::all(kBackground));
    // BORDER_TRANSPARENT leaves pixels outside the warped plate untouched, so the scene must be
    // filled with the background beforehand.
    cv::warpPerspective(drawUprightPlate(), drawn.image, cv::getPerspectiveTransform(source, target), kScene,
                        cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    cv::GaussianBlur(drawn.image, drawn.image, cv::Size(3, 3), 0.0);
    drawn.box = cv::boundingRect(drawn.corners);
    return drawn;
}

int topEdgeRow(const cv::Mat& gray, int x) {
    const int threshold = (kBackground + kPlate) / 2;
    for (int y = 0; y < gray.rows; ++y) {
        if (gray.at<uchar>(y, x) > threshold) {
            return y;
        }
    }
    // A column without a light pixel yields the row count, one past the last row.
    return gray.rows;
}

double topEdgeSkew(const cv::Mat& bgr) {
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    // For a width of 256 the columns are 38 and 217. The result is positive when the edge drops
    // towards the right.
    const int left = gray.cols * 15 / 100;
    const int right = gray.cols * 85 / 100;
    return static_cast<double>(topEdgeRow(gray, right) - topEdgeRow(gray, left)) / (right - left);
}

}  // namespace ORVEX2
