#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "openvino/DetectedObject.h"

namespace ORVEX2 {

// Optional emergency-vehicle component of the library object. Only type 0 is
// accepted; in this system it detects nothing and its path is not used.
class EmergencyServices {
public:
    EmergencyServices(const char* path, int type);

    // Always the empty list (no inner list at all).
    std::vector<std::vector<DetectedObject>> process(std::vector<cv::Mat> images);
    // 0, or OX_WRONGTYPEEMERSERV for a type other than 0.
    int getError() const { return error; }

private:
    int error = 0;
    int mode = 0;
};

}  // namespace ORVEX2
