#include "plate/Orvex2PlatePreprocess.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "Precondition.h"
#include "imageprocess/ImageOperations.h"

namespace ORVEX2 {

namespace {

constexpr int kThresholdBlock = 15;        // neighbourhood side of the adaptive binarisation
constexpr int kBinaryMax = 255;            // value of the set pixels of the binarisation
constexpr int kGapKernelSide = 3;          // side of the square dilation that closes outline gaps
constexpr double kContourMinWidth = 0.85;  // share of the cut-out's width an outline must span
constexpr double kContourMinHeight = 0.6;  // share of the cut-out's height an outline must span
constexpr double kContourMinFill = 0.4;    // share of its bounding box an outline must fill
constexpr float kMinScale = 0.16f;         // least height to width ratio that leads to a warp
constexpr float kUprightTolerance = 7.0f;  // degrees from an axis a rectangle counts as upright
constexpr double kUprightMinFill = 0.75;   // share of an upright rectangle the outline must fill

bool insideImage(const cv::Rect& rect, const cv::Mat& image) {
    return rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= image.cols && rect.y + rect.height <= image.rows;
}

// Height of a crop of the given size resized to targetWidth, keeping its aspect.
// A crop far wider than targetWidth still gets one row instead of an empty size.
int resizedHeight(const cv::Rect& crop, int targetWidth) {
    const float aspect = static_cast<float>(crop.width) / static_cast<float>(crop.height);
    return std::max(1, static_cast<int>(static_cast<float>(targetWidth) / aspect));
}

// The first contour of bin that spans most of the plate image and fills its box.
bool findPlateContour(const cv::Mat& bin, const cv::Size& plateSize, std::vector<cv::Point>& contour, cv::Rect& box) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(bin.clone(), contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    for (const std::vector<cv::Point>& candidate : contours) {
        const cv::Rect bounds = cv::boundingRect(candidate);
        if (bounds.width >= kContourMinWidth * plateSize.width &&
            bounds.height >= kContourMinHeight * plateSize.height &&
            cv::contourArea(candidate) >= kContourMinFill * bounds.width * bounds.height) {
            contour = candidate;
            box = bounds;
            return true;
        }
    }
    return false;
}

// A rotated rectangle within kUprightTolerance degrees of an axis-parallel position.
bool nearlyUpright(const cv::RotatedRect& rect) {
    for (const float axis : {0.0f, 90.0f, 180.0f, 270.0f}) {
        if (std::fabs(rect.angle - axis) < kUprightTolerance) {
            return true;
        }
    }
    return false;
}

}  // namespace

PlatePreprocess::PlatePreprocess(std::vector<cv::Mat> images, std::vector<std::vector<DetectedObject>> detected,
                                 int minHeight, int int2, int targetWidth, int minWidth, bool useThreads,
                                 bool straighten)
    : int2(int2), targetWidth(targetWidth), straighten(straighten) {
    ORVEX2_REQUIRE(images.size() == detected.size());
    acceptDetections(images, detected, minHeight, minWidth);
    if (crops.empty()) {
        return;
    }
    runWorkers(useThreads);
    groupPlates();
}

std::vector<std::vector<cv::Mat>> PlatePreprocess::getPlates() const { return plates; }

std::vector<std::vector<int>> PlatePreprocess::getPlateIndexes() const { return keptIndices; }

void PlatePreprocess::acceptDetections(const std::vector<cv::Mat>& images,
                                       const std::vector<std::vector<DetectedObject>>& detected, int minHeight,
                                       int minWidth) {
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t j = 0; j < detected[i].size(); ++j) {
            const DetectedObject& object = detected[i][j];
            if (object.label != kPlateClass || !insideImage(object.rect, images[i]) || object.rect.height < minHeight ||
                object.rect.width < minWidth) {
                continue;
            }
            crops.emplace_back(images[i], object.rect);
            cropSources.emplace_back(i, static_cast<int>(j));
            working.emplace_back();
        }
    }
}

void PlatePreprocess::runWorkers(bool useThreads) {
    const int count = static_cast<int>(crops.size());
    if (!useThreads) {
        for (int k = 0; k < count; ++k) {
            processPlate(k);
        }
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(crops.size());
    for (int k = 0; k < count; ++k) {
        workers.emplace_back(&PlatePreprocess::processPlate, this, k);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void PlatePreprocess::groupPlates() {
    std::size_t image = 0;
    std::vector<cv::Mat> groupPlates;
    std::vector<int> groupIndices;
    for (std::size_t k = 0; k < crops.size(); ++k) {
        while (cropSources[k].first > image) {
            plates.push_back(std::move(groupPlates));
            keptIndices.push_back(std::move(groupIndices));
            groupPlates.clear();
            groupIndices.clear();
            ++image;
        }
        groupPlates.push_back(working[k]);
        groupIndices.push_back(cropSources[k].second);
    }
    plates.push_back(std::move(groupPlates));
    keptIndices.push_back(std::move(groupIndices));
}

void PlatePreprocess::processPlate(int k) {
    const cv::Mat& source = crops[k].first;
    const cv::Rect region = expandRect(source, crops[k].second, kCropMinPad, kCropPadFactor);
    cv::Mat& plate = working[k];
    cv::resize(source(region), plate, cv::Size(targetWidth, resizedHeight(region, targetWidth)), 0.0, 0.0,
               cv::INTER_LINEAR);
    if (straighten) {
        straightenPlate(plate);
    }
}

void PlatePreprocess::straightenPlate(cv::Mat& plate) const {
    std::vector<cv::Point2f> corners;
    float scale = 1.0f;
    if (straighteningCorners(plate, corners, scale)) {
        plate = turnImage(plate, corners, targetWidth, static_cast<int>(scale * static_cast<float>(targetWidth)));
    }
}

// Looks for the plate's outline in two binarisations (the second dilated to close
// gaps) and takes the corners of the first outline found, if they are credible.
bool PlatePreprocess::straighteningCorners(const cv::Mat& plate, std::vector<cv::Point2f>& corners, float& scale) {
    cv::Mat gray;
    cv::cvtColor(plate, gray, cv::COLOR_BGR2GRAY);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kGapKernelSide, kGapKernelSide));
    cv::Mat bin;
    cv::adaptiveThreshold(gray, bin, kBinaryMax, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, kThresholdBlock, 0);
    std::vector<cv::Point> contour;
    cv::Rect box;
    bool found = findPlateContour(bin, plate.size(), contour, box);
    if (!found) {
        cv::dilate(bin, bin, kernel);
        found = findPlateContour(bin, plate.size(), contour, box);
    }
    if (!found) {
        return false;
    }
    const cv::RotatedRect rotated = cv::minAreaRect(contour);
    scale = 1.0f;
    bool ok = findPlateCorners(gray, box, contour, corners, scale);
    if (!ok || scale < kMinScale) {
        if (nearlyUpright(rotated) &&
            kUprightMinFill * rotated.size.width * rotated.size.height > cv::contourArea(contour)) {
            return false;
        }
        cv::Point2f points[4];
        rotated.points(points);
        ok = checkRotatedCorners(plate.cols, box, std::vector<cv::Point2f>(points, points + 4), corners, scale);
    }
    return ok && scale >= kMinScale;
}

}  // namespace ORVEX2
