/*
 * Loads a checked model into a session and carries each batch through a fixed order of calls. The
 * preprocess step stores the images and their original sizes, infer runs the session once per
 * stored image, and slotOutput gives a derived class the raw floats from which it fills results. A
 * failed load is recorded in status, a failed inference is reported by a false return. Images,
 * sizes and outputs belong to the object, so a new batch overwrites those of the last one.
 */
#include "openvino/NetworkRunner.h"

#include <cassert>
#include <iostream>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "modelfile/ModelFileReader.h"
#include "openvino/DetectedObject.h"

namespace ORVEX2 {

template <typename Result>
NetworkRunner<Result>::NetworkRunner(size_t maxBatch, size_t slots, int channels, int inputWidth, int inputHeight)
    : maxBatch(maxBatch),
      channels(channels),
      inputWidth(inputWidth),
      inputHeight(inputHeight),
      origRows(slots, 0),
      origCols(slots, 0),
      results(slots) {}

template <typename Result>
void NetworkRunner<Result>::load(const std::string& path, const std::string& modelKey, int threads,
                                 const ModelFileCheck& modelCheck) {
    // More images per batch than result slots cannot be served. Returning here leaves the session
    // unopened, and preprocess refuses batches without one.
    if (maxBatch > results.size()) {
        status = 1;
        return;
    }
    try {
        openSession(path, modelKey, threads, modelCheck);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        status = 2;
    }
}

template <typename Result>
void NetworkRunner<Result>::openSession(const std::string& path, const std::string& modelKey, int threads,
                                        const ModelFileCheck& modelCheck) {
    const std::string model = readModelFile(path, modelKey).first;
    // The check reads the same bytes that create gets and throws on the first fault, so a model
    // that fails it never reaches a backend.
    modelCheck.check(model);
    session = InferenceSession::create(model, modelCheck.networkInput(), threads);
    if (modelCheck.networkInput() == NetworkInput::colourImage) {
        inputHeight = session->imageSize().height;
        inputWidth = session->imageSize().width;
    }
}

template <typename Result>
bool NetworkRunner<Result>::preprocess(std::vector<cv::Mat> batch) {
    // A batch must be exactly full: with maxBatch 4, three images are refused. A refused batch
    // leaves the earlier images stored, so call infer only after preprocess has returned true.
    if (!session || batch.empty() || batch.size() != maxBatch || batch.size() > origRows.size()) {
        return false;
    }
    // Only images of the network's pixel type can be handed to the session.
    for (const cv::Mat& image : batch) {
        if (image.empty() || image.type() != CV_8UC(channels)) {
            return false;
        }
    }
    // The images replace those of the last batch. Colour images are shared as they
    // are: the session resizes them as it writes its input. Grey images are resized
    // here into reused buffers, unless they already have the input size.
    images.resize(batch.size());
    const cv::Size size(inputWidth, inputHeight);
    for (size_t i = 0; i < batch.size(); ++i) {
        origRows[i] = batch[i].rows;
        origCols[i] = batch[i].cols;
        // A grey image is shared only when it is continuous, because the session refuses one with
        // gaps between its rows.
        if (channels == InferenceSession::colourChannels || (batch[i].size() == size && batch[i].isContinuous())) {
            images[i] = batch[i];
        } else {
            cv::resize(batch[i], images[i], size, 0, 0, cv::INTER_LINEAR);
        }
    }
    return true;
}

template <typename Result>
bool NetworkRunner<Result>::infer() {
    // The lists are emptied before the run, so a failed inference leaves no results of the
    // previous batch behind.
    for (size_t i = 0; i < maxBatch && i < results.size(); ++i) {
        results[i].clear();
    }
    try {
        slotOutputs.clear();
        lastOutput = {};
        for (const cv::Mat& image : images) {
            lastOutput = session->run(image);
            if (maxBatch > 1) {
                slotOutputs.emplace_back(lastOutput.data, lastOutput.data + lastOutput.count);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
    return true;
}

template <typename Result>
SessionOutput NetworkRunner<Result>::slotOutput(size_t slot) const {
    if (maxBatch > 1) {
        if (slot >= slotOutputs.size()) {
            throw std::runtime_error("no network output for batch slot " + std::to_string(slot));
        }
        return {slotOutputs[slot].data(), slotOutputs[slot].size()};
    }
    if (lastOutput.data == nullptr) {
        throw std::runtime_error("no network output before the first inference");
    }
    return {lastOutput.data, lastOutput.count};
}

template <typename Result>
std::vector<Result> NetworkRunner<Result>::getResult(size_t index) const {
    // The assert stops debug builds; where it is compiled out, an index out of range gives an
    // empty list.
    assert(index < maxBatch);
    return index < maxBatch ? results[index] : std::vector<Result>();
}

// The template's members are defined in this source file, so each Result type in use needs an
// instantiation here, or linking fails.
template class NetworkRunner<DetectedObject>;
template class NetworkRunner<float>;

}  // namespace ORVEX2
