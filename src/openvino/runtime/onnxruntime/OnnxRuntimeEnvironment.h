#pragma once

#include <memory>

#include <onnxruntime_cxx_api.h>

namespace ORVEX2 {

// The process's ONNX Runtime environment. ONNX Runtime keeps one environment per
// process; every session of the library is made with it, and it lives while a
// session holds it. It carries the process's shared thread pool, made with the
// environment at the thread count of the first session that asks for it: the three
// networks of a library object, and the objects of that thread count alive at the
// same time, run on this one pool.
class OnnxRuntimeEnvironment {
public:
    // The living environment, or a new one whose shared pool has threads threads
    // (the calling thread included) when none lives.
    static std::shared_ptr<OnnxRuntimeEnvironment> acquire(int threads);

    OnnxRuntimeEnvironment(const OnnxRuntimeEnvironment&) = delete;
    OnnxRuntimeEnvironment& operator=(const OnnxRuntimeEnvironment&) = delete;

    Ort::Env& env() { return environment; }
    // The thread count of the shared pool, the calling thread included.
    int sharedPoolThreads() const { return poolThreads; }

private:
    explicit OnnxRuntimeEnvironment(int threads);

    int poolThreads;
    Ort::Env environment;
};

}  // namespace ORVEX2
