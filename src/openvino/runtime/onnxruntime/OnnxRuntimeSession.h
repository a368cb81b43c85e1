#pragma once

#include <memory>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "openvino/runtime/InferenceSession.h"

namespace ORVEX2 {

// A network run by ONNX Runtime's CPU provider on a thread pool of its own. The
// networks of a library object run one after another, so at most one of their
// pools has work at a time. The input tensor wraps the session's float input
// values, made once at the network's fixed input shape; the output stays in ONNX
// Runtime's tensor until the next run.
class OnnxRuntimeSession : public InferenceSession {
public:
    // threads: the size of the session's pool, the calling thread included (1:
    // every operator runs on the calling thread).
    OnnxRuntimeSession(const std::string& model, NetworkInput input, int threads);

    // The options of every session of the library: a pool of the given size whose
    // threads spin only briefly for work, optimised in full.
    static Ort::SessionOptions optionsFor(int threads);

private:
    OnnxRuntimeSession(const std::shared_ptr<Ort::Env>& environment, const std::string& model,
                       NetworkInput input, int threads);
    OnnxRuntimeSession(std::shared_ptr<Ort::Env> environment, Ort::Session loaded, NetworkInput input);

    SessionOutput forward() override;

    // Declared first, so that the session goes before the environment.
    std::shared_ptr<Ort::Env> env;
    Ort::Session session;
    std::string inputName;
    std::string outputName;
    Ort::Value inputTensor{nullptr};
    std::vector<Ort::Value> outputs;
};

}  // namespace ORVEX2
