#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "openvino/DetectedObject.h"
#include "openvino/OpenVINODetection.h"
#include "service/DataConfig.h"

namespace ORVEX2 {

// First stage of a recognition run: the object-detection network over the images of
// a batch. Keeps a result code instead of throwing; once a run has failed, the stage
// stays failed with that run's code.
class ObjectDetector {
public:
    ObjectDetector(DataConfig config, int batch);

    // One list of boxes per batch slot, in slot order; empty when the stage failed.
    std::vector<std::vector<DetectedObject>> detect(std::vector<cv::Mat> images);
    void setConfThreshold(float threshold);
    // 0 usable, OX_OPENVINOLOADERROR (network not loaded), or OX_COPYTOGPUMEMERROR,
    // OX_INFERENCEFAIL, OX_GETFROMGPUERROR after a failed input, inference or output step.
    int getError() const { return error; }

private:
    int batchCount;
    std::unique_ptr<OpenVINODetection> model;
    int error = 0;
};

}  // namespace ORVEX2
