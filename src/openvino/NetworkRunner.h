#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "openvino/ModelFileCheck.h"
#include "openvino/runtime/InferenceSession.h"

namespace ORVEX2 {

// What the three network runners share: loading a model file into an inference
// session of the runtime layer, handing the images of a batch to the network input
// (grey images resized here; colour images are resized by the session as it writes
// its input), one synchronous inference per image, and the result lists per batch
// slot.
// Result is the element of a slot's result list.
template <typename Result>
class NetworkRunner {
public:
    bool preprocess(std::vector<cv::Mat> images);
    bool infer();
    std::vector<Result> getResult(size_t index) const;
    int getError() const { return status; }
    int getInputHeight() const { return inputHeight; }
    int getInputWidth() const { return inputWidth; }

protected:
    NetworkRunner(size_t maxBatch, size_t slots, int channels, int inputWidth, int inputHeight);
    ~NetworkRunner() = default;

    // Loads the network unless maxBatch exceeds the slots; records the load status.
    // The model file must pass modelCheck before a backend sees it. Colour networks
    // give the runner their input size; grey networks must take the runner's own
    // (modelCheck holds it). threads: how many threads run the network.
    void load(const std::string& path, const std::string& modelKey, int threads, const ModelFileCheck& modelCheck);
    // The output floats of one slot's last inference.
    SessionOutput slotOutput(size_t slot) const;

    size_t maxBatch;
    int status = 0;
    int channels;
    int inputWidth;
    int inputHeight;
    std::vector<int> origRows;
    std::vector<int> origCols;
    std::vector<std::vector<Result>> results;
    std::unique_ptr<InferenceSession> session;
    std::vector<cv::Mat> images;

private:
    void openSession(const std::string& path, const std::string& modelKey, int threads,
                     const ModelFileCheck& modelCheck);

    // The session's output of the last inference with one slot in use; with more,
    // each inference's output is copied to slotOutputs, as the session holds only
    // the last one.
    SessionOutput lastOutput;
    std::vector<std::vector<float>> slotOutputs;
};

}  // namespace ORVEX2
