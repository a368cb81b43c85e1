#pragma once

#include <string>

#include <opencv2/dnn.hpp>

#include "openvino/runtime/InferenceSession.h"

namespace ORVEX2 {

// A network run by OpenCV's dnn module on its CPU backend. The input blob wraps the
// session's float input values; the output blob is kept until the next run. The
// module computes in 32-bit float on OpenCV's own thread pool, so the thread count
// of the library object is not used.
class OpenCvDnnSession : public InferenceSession {
public:
    OpenCvDnnSession(const std::string& model, NetworkInput input);

private:
    OpenCvDnnSession(cv::dnn::Net loaded, const std::string& model, NetworkInput input);

    SessionOutput forward() override;

    cv::dnn::Net net;
    cv::Mat inputBlob;
    cv::Mat outputBlob;
};

}  // namespace ORVEX2
