#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "openvino/DetectedObject.h"
#include "plate/LineEquation.h"

namespace ORVEX2 {

// One long edge of the polygon that approximates a plate contour.
struct PlateEdge {
    cv::Point a;
    cv::Point b;
    LineEquation line;
    double length = 0.0;
};

// Turns the plate detections of one recognition run into plate images for the
// symbol detector: drops unusable detections, cuts each plate out with a small
// margin, resizes it to a fixed width and optionally straightens it by a
// perspective warp onto its four corners. All work happens in the constructor.
class PlatePreprocess {
public:
    // The margin each detection is cut out with (see expandRect).
    static constexpr int kCropMinPad = 2;
    static constexpr float kCropPadFactor = 0.02f;

    // int2 (the recognition run passes the symbol network's input height) is
    // only kept: plates are resized to targetWidth and keep their aspect.
    PlatePreprocess(std::vector<cv::Mat> images, std::vector<std::vector<DetectedObject>> detected, int minHeight,
                    int int2, int targetWidth, int minWidth, bool useThreads, bool straighten);

    // Plate images per input image, from the first image up to the last one that
    // has an accepted detection; empty when no detection was accepted.
    std::vector<std::vector<cv::Mat>> getPlates() const;
    // Parallel to getPlates: the position of each plate's detection in its image's list.
    std::vector<std::vector<int>> getPlateIndexes() const;

    // Builds the plate image of accepted detection k.
    void processPlate(int k);

    // Finds the corners of the plate contour inside a gray cut-out, in the order
    // top-left, top-right, bottom-left, bottom-right, and the plate's height to
    // width ratio. Returns false when the contour gives no reliable plate sides.
    static bool findPlateCorners(const cv::Mat& gray, const cv::Rect& box, std::vector<cv::Point> contour,
                                 std::vector<cv::Point2f>& corners, float& scale);
    // The corners (top-left, top-right, bottom-left, bottom-right) a resized BGR
    // cut-out is straightened onto, and the height to width ratio of the result.
    // Returns false when the plate's outline gives no credible corners: the cut-out
    // then stays as it is.
    static bool straighteningCorners(const cv::Mat& plate, std::vector<cv::Point2f>& corners, float& scale);
    // Fallback corners from a minimum-area rotated rectangle: for an elongated
    // rectangle, corners sticking out of the contour box are pulled back onto it
    // along the long side. Returns true when the corners span at least 85 % of width.
    static bool checkRotatedCorners(int width, const cv::Rect& box, const std::vector<cv::Point2f>& rotated,
                                    std::vector<cv::Point2f>& corners, float& scale);

private:
    void acceptDetections(const std::vector<cv::Mat>& images, const std::vector<std::vector<DetectedObject>>& detected,
                          int minHeight, int minWidth);
    void runWorkers(bool useThreads);
    void groupPlates();
    void straightenPlate(cv::Mat& plate) const;

    std::vector<std::vector<cv::Mat>> plates;
    std::vector<std::vector<int>> keptIndices;
    std::vector<std::pair<cv::Mat, cv::Rect>> crops;
    std::vector<std::pair<std::size_t, int>> cropSources;
    std::vector<cv::Mat> working;
    int int2 = 0;
    int targetWidth = 0;
    bool straighten = false;
};

}  // namespace ORVEX2
