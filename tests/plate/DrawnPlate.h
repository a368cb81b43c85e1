#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ORVEX2 {

// A scene with one drawn number plate: a light plate with dark symbols on a darker
// background, rotated and seen under a mild perspective.
struct DrawnPlate {
    cv::Mat image;                     // BGR scene
    std::vector<cv::Point2f> corners;  // plate corners in the scene: TL, TR, BL, BR
    cv::Rect box;                      // the plate's bounding box, as a detector would give it
};

// angleDegrees turns the plate clockwise on screen; perspective shrinks its right
// side by that share of the height.
DrawnPlate drawPlate(double angleDegrees, double perspective);

// Row of the first light pixel from the top in column x of a gray image.
int topEdgeRow(const cv::Mat& gray, int x);

// Skew (rows per column) of a plate's top edge between 15 % and 85 % of the width.
double topEdgeSkew(const cv::Mat& bgr);

}  // namespace ORVEX2
