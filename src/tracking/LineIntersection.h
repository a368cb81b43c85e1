#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Orvex2.h"

namespace ORVEX2 {

// Two counting lines, line 1 through p1 and p2 and line 2 through p3 and p4, that
// tell whether a trajectory went from one side of the band between them to the
// other. The lines must be nearly parallel and not steeper than 3; lines that
// fail the test are kept without points and then report no crossing.
class LineIntersection {
public:
    enum Status { LINES_OK = 0, LINES_STEEP = 1, LINES_NOT_PARALLEL = 2 };

    LineIntersection(cv::Point p1, cv::Point p2, cv::Point p3, cv::Point p4);

    // 0 no crossing; 1 the last point outside the band lay below line 2
    // (downwards in the image); 2 it lay above line 1 only (upwards).
    int getSide(const std::vector<PointTrajectory>& points) const;
    // p1 or p2 (index 0 or 1) of line 1, p3 or p4 of the second line.
    cv::Point getPoint(bool secondLine, uint8_t index) const;
    int getStatus() const { return status; }

private:
    cv::Point p1;
    cv::Point p2;
    cv::Point p3;
    cv::Point p4;
    int status = LINES_OK;
};

}  // namespace ORVEX2
