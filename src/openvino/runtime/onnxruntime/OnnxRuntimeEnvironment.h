#pragma once

#include <atomic>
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
    // The networks run their operators one after another; a pool serves the work
    // inside each operator.
    static constexpr int kInterOpThreads = 1;

    // The living environment, or a new one whose shared pool has threads threads
    // (the calling thread included) when none lives.
    static std::shared_ptr<OnnxRuntimeEnvironment> acquire(int threads);

    OnnxRuntimeEnvironment(const OnnxRuntimeEnvironment&) = delete;
    OnnxRuntimeEnvironment& operator=(const OnnxRuntimeEnvironment&) = delete;

    Ort::Env& env() { return environment; }
    // The thread count of the shared pool, the calling thread included; 0 once a
    // session has found the environment without one.
    int sharedPoolThreads() const { return poolThreads; }
    // Records that ONNX Runtime refused a session on the shared pool: a host of the
    // library made the process's environment first, without one.
    void markWithoutSharedPool() { poolThreads = 0; }

private:
    explicit OnnxRuntimeEnvironment(int threads);

    std::atomic<int> poolThreads;
    Ort::Env environment;
};

}  // namespace ORVEX2
