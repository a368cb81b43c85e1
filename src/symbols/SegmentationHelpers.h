#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "symbols/DetectedSymbols.h"

namespace ORVEX2 {

// Small image and box helpers shared by the symbol detector's steps. Every
// region read goes through clipRegion, so no step reads outside its image.

// The part of rect that lies inside the image.
cv::Rect clipRegion(const cv::Mat& image, const cv::Rect& rect);

// Per column (one row) or per row (one column) sums of the clipped region of a
// 0/255 mask divided by 255, as 32-bit ints; empty when the region is.
cv::Mat columnSums(const cv::Mat& mask, const cv::Rect& rect);
cv::Mat rowSums(const cv::Mat& mask, const cv::Rect& rect);

// Inverted adaptive mean threshold: 255 where a pixel is not brighter than
// the mean of its block x block neighbourhood minus offset.
cv::Mat adaptiveMask(const cv::Mat& gray, int block, double offset);

// One-channel 8-bit gray of a BGR (or BGRA, or already gray) 8-bit image;
// empty for anything else.
cv::Mat toGray(const cv::Mat& crop);

// A box over rect with its right and bottom edges and ratio; the other
// fields 0.
SymbolCand makeBox(const cv::Rect& rect);

// Whether the gap between two neighbours is wider than 1.2 times each of them.
bool isWideGap(const SymbolCand& left, const SymbolCand& right);

// Sorts boxes by key, ascending, keeping the order of equal keys.
void sortByX(std::vector<SymbolCand>& boxes);
void sortByLine(std::vector<SymbolCand>& boxes);

}  // namespace ORVEX2
