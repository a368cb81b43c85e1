/*
 * Accepts only type 0, recording an error code for other types at construction; process ignores
 * its images either way.
 */
#include "detection/EmergencyServices.h"

#include "Orvex2Errors.h"

namespace ORVEX2 {

EmergencyServices::EmergencyServices(const char*, int type) {
    if (type == 0) {
        mode = 3;
    }
    if (mode == 0) {
        error = OX_WRONGTYPEEMERSERV;
    }
}

std::vector<std::vector<DetectedObject>> EmergencyServices::process(std::vector<cv::Mat>) { return {}; }

}  // namespace ORVEX2
