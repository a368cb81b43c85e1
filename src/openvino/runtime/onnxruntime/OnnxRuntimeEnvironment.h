#pragma once

#include <memory>

#include <onnxruntime_cxx_api.h>

namespace ORVEX2 {

// The process's ONNX Runtime environment. ONNX Runtime keeps one environment per
// process; every session of the library is made with it, and it lives while a
// session holds it. It has no thread pool of its own: each session brings its pool.
class OnnxRuntimeEnvironment {
public:
    static std::shared_ptr<Ort::Env> acquire();
};

}  // namespace ORVEX2
