/*
 * Converts an interleaved BGR image into consecutive float planes, split into stripes that can run
 * in parallel. The constructor picks the split from the two sizes and fixes the ranges, and write
 * then handles one range by viewing or resizing its part of the image and passing it to
 * writeRgbPlanes. Stripes share only the output memory, where their ranges do not overlap.
 */
#include "imageprocess/PlaneStripes.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace ORVEX2 {
namespace {

constexpr int planeCount = 3;

// length cut into at most maxParts ranges of at least minLength each (one at least).
std::vector<cv::Range> cut(int length, int maxParts, int minLength) {
    // Rounding the quotient down keeps each range at minLength or more: cut(100, 8, 16) allows 6
    // parts, with bounds 0, 16, 33, 50, 66, 83 and 100.
    const int parts = std::max(1, std::min(maxParts, length / minLength));
    std::vector<cv::Range> ranges;
    for (int i = 0; i < parts; ++i) {
        ranges.emplace_back(length * i / parts, length * (i + 1) / parts);
    }
    return ranges;
}

// Writes bgr into the R, G and B planes of planeSize at planes, with its top-left
// pixel at the plane position at; channels holds the split channels.
void writeRgbPlanes(const cv::Mat& bgr, std::vector<cv::Mat>& channels, float* planes, cv::Size planeSize,
                    cv::Point at) {
    cv::split(bgr, channels);
    const cv::Rect part(at, bgr.size());
    for (int c = 0; c < planeCount; ++c) {
        // Wraps the caller's memory without copying, so planes must hold three full planes of
        // floats.
        cv::Mat plane(planeSize, CV_32F, planes + static_cast<size_t>(c) * planeSize.area());
        // This view already has the size and type convertTo needs, so the values land in planes
        // instead of a new allocation.
        cv::Mat target = plane(part);
        // OpenCV splits into B, G, R, so plane 0 takes channel 2.
        channels[static_cast<size_t>(planeCount - 1 - c)].convertTo(target, CV_32F);
    }
}

}  // namespace

PlaneStripes::PlaneStripes(cv::Size source, cv::Size planes, int maxStripes) : source(source), planeSize(planes) {
    if (source == planes) {
        split = Split::rows;
        // The width test comes first because a modulo by zero is undefined.
        ranges = cut(planes.height, maxStripes, minRows);
    } else if (planes.width > 0 && source.width % planes.width == 0 && source.width / planes.width >= 2) {
        split = Split::columns;
        factor = source.width / planes.width;
        ranges = cut(planes.width, maxStripes, minColumns);
    } else {
        ranges = {cv::Range(0, planes.height)};
    }
    buffers.resize(ranges.size());
}

PlaneStripes& PlaneStripes::forSource(std::unique_ptr<PlaneStripes>& kept, cv::Size source, cv::Size planes,
                                      int maxStripes) {
    // Only the source size is compared, so one kept pointer must serve a single planes size and
    // stripe limit.
    if (!kept || kept->sourceSize() != source) {
        kept = std::make_unique<PlaneStripes>(source, planes, maxStripes);
    }
    return *kept;
}

void PlaneStripes::write(const cv::Mat& bgr, float* planes, int index) {
    const cv::Range& range = ranges[static_cast<size_t>(index)];
    StripeBuffers& own = buffers[static_cast<size_t>(index)];
    switch (split) {
        case Split::rows:
            writeRgbPlanes(bgr.rowRange(range), own.channels, planes, planeSize, cv::Point(0, range.start));
            break;
        case Split::columns:
            // With factor 2, target columns 160 to 320 read source columns 320 to 640.
            cv::resize(bgr.colRange(range.start * factor, range.end * factor), own.resized,
                       cv::Size(range.size(), planeSize.height), 0, 0, cv::INTER_LINEAR);
            writeRgbPlanes(own.resized, own.channels, planes, planeSize, cv::Point(range.start, 0));
            break;
        case Split::whole:
            cv::resize(bgr, own.resized, planeSize, 0, 0, cv::INTER_LINEAR);
            writeRgbPlanes(own.resized, own.channels, planes, planeSize, cv::Point(0, 0));
            break;
    }
}

}  // namespace ORVEX2
