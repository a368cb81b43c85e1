#pragma once

#include <memory>

#include <onnxruntime_cxx_api.h>

namespace ORVEX2 {

// The process's ONNX Runtime environment with its global thread pool. ONNX Runtime
// keeps one environment per process, and sessions made with per-session threads
// off run on its pool: the three networks of a library object, which never run at
// the same time, share one pool instead of keeping three. The environment lives
// while a session holds it.
class OnnxRuntimeEnvironment {
public:
    // The environment, made with a pool of the given number of threads (the
    // calling thread counts as one) when no session holds one. While one is held,
    // its pool keeps its size: library objects alive at the same time share it.
    static std::shared_ptr<Ort::Env> acquire(int threads);
};

}  // namespace ORVEX2
