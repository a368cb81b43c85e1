#pragma once

#include <memory>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "openvino/runtime/InferenceSession.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeImageInput.h"

namespace ORVEX2 {

// A network run by ONNX Runtime's CPU provider on the process's shared thread pool
// when that pool has the thread count asked for (the networks of a library object
// run one after another on it), else on a pool of its own of that size. The input
// tensor wraps the session's float input values, made once at the network's fixed
// input shape; the output stays in ONNX Runtime's tensor until the next run.
class OnnxRuntimeSession : public InferenceSession {
public:
    // threads: how many threads run the network, the calling thread included (1:
    // every operator runs on the calling thread).
    OnnxRuntimeSession(const std::string& model, NetworkInput input, int threads);

    // The options the library makes a session of that thread count with in the
    // environment: the shared pool where its size matches, else a pool of the
    // session's own whose threads spin only briefly for work; optimised in full.
    static Ort::SessionOptions optionsFor(const OnnxRuntimeEnvironment& environment, int threads);

private:
    OnnxRuntimeSession(const std::shared_ptr<OnnxRuntimeEnvironment>& environment, const std::string& model,
                       NetworkInput input, int threads);
    OnnxRuntimeSession(std::shared_ptr<OnnxRuntimeEnvironment> environment, Ort::Session loaded, NetworkInput input);

    // On a shared pool of more than one thread that takes every core, a continuous
    // colour image is written on its threads (see OnnxRuntimeImageInput); else as
    // every backend does.
    void writeColourInput(const cv::Mat& image) override;
    SessionOutput forward() override;

    // Declared first, so that the session goes before the environment.
    std::shared_ptr<OnnxRuntimeEnvironment> env;
    Ort::Session session;
    std::string inputName;
    std::string outputName;
    Ort::Value inputTensor{nullptr};
    std::vector<Ort::Value> outputs;
    // Present where colour images are written on the shared pool.
    std::unique_ptr<OnnxRuntimeImageInput> imageInput;
};

}  // namespace ORVEX2
