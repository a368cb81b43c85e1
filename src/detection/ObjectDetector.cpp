/*
 * Runs the network's preprocess, infer and postprocess steps in that order, then gathers one box
 * list per batch slot. The first step that fails stores its code in error, and later detect calls
 * then return an empty list without touching the model.
 */
#include "detection/ObjectDetector.h"

#include "Orvex2Errors.h"

namespace ORVEX2 {

ObjectDetector::ObjectDetector(DataConfig config, int batch)
    : batchCount(batch),
      model(std::make_unique<OpenVINODetection>(config.detectionmodelpath, static_cast<size_t>(batch), config.modelKey,
                                                config.mode, config.inferenceThreads)) {
    if (model->getError() != 0) {
        error = OX_OPENVINOLOADERROR;
    }
}

std::vector<std::vector<DetectedObject>> ObjectDetector::detect(std::vector<cv::Mat> images) {
    if (error != 0) {
        return {};
    }
    if (!model->preprocess(images)) {
        error = OX_COPYTOGPUMEMERROR;
        return {};
    }
    if (!model->infer()) {
        error = OX_INFERENCEFAIL;
        return {};
    }
    if (!model->postprocess()) {
        error = OX_GETFROMGPUERROR;
        return {};
    }
    std::vector<std::vector<DetectedObject>> objects;
    // The count comes from batchCount, not images.size(), so the result has the same length on
    // each successful run.
    for (int i = 0; i < batchCount; ++i) {
        objects.push_back(model->getResult(static_cast<size_t>(i)));
    }
    return objects;
}

void ObjectDetector::setConfThreshold(float threshold) { model->setConfThreshold(threshold); }

}  // namespace ORVEX2
