#pragma once
// Drawing of recognition results onto images: plate and object rectangles with
// their labels, the frame-memory and trajectory overlays of the video modes.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Orvex2.h"

// Class tables indexed by a class number modulo 6 (0 is a plate).
extern const std::array<const char*, 6> objectNames;
extern const std::array<cv::Scalar, 6> colorsD;

// A float with six decimals cut to two (cut, not rounded): 0.98765 gives "0.98".
std::string twoDecimals(float value);

// Where the label of a rectangle starts: 20 pixels above it, below it when that
// would be 49 or higher up, moved left so that it ends at the right edge at the latest.
cv::Point labelOrigin(const cv::Mat& img, const cv::Rect& rect, const std::string& label);

// Draws the plates that carry a text and the objects, with their labels, and
// writes img to outName unless it is empty.
void drawPlate(cv::Mat img, const std::vector<NumberResult>& numbers, const std::string& outName,
               const std::vector<ObjectResult>& objects);

// The frame number in green at the bottom-left corner.
void drawFrameNumber(cv::Mat& img, int count);

// Repeated readings of the first image as black-on-white lines at the top left,
// 30 pixels apart.
void drawMemory(cv::Mat& img, const std::vector<std::vector<NumberResultMem>>& memory);

// The two horizontal counting lines of a frame of the given size: rows 0.4 and
// 0.45 of its height, cut toward zero.
struct CountingLines {
    int width = 0;
    int y1 = 0;
    int y2 = 0;
};
CountingLines countingLines(const cv::Size& frame);

// Trajectory labels (as the repeated readings), the trajectories as red
// polylines with circles at their points, and the counting lines.
void drawTrajectories(cv::Mat& img, const std::vector<TrajectoryResult>& trajectories, const CountingLines& lines);

// "<text>:up->down;" for each trajectory whose crossing answer is 1, ":down->up;"
// for 2, joined in trajectory order; side(n) gives the answer for trajectory n.
std::string crossingText(const std::vector<TrajectoryResult>& trajectories, const std::function<int(int)>& side);

// The crossing text in red at 0.9 of the height, when there is any.
void drawCrossingText(cv::Mat& img, const std::string& text);
