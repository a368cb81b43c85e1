#include "openvino/runtime/onnxruntime/OnnxRuntimeSession.h"

#include <stdexcept>

#include <onnxruntime_session_options_config_keys.h>

#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"

namespace ORVEX2 {
namespace {

// The networks run their operators one after another; the pool serves the work
// inside each operator.
constexpr int interOpThreads = 1;
// How long a pool thread that ran out of work spins before it sleeps. Between
// the operators of a run the wait is short, and a thread that still spins takes
// the next operator's work at once instead of being woken; once a run has ended,
// the threads sleep after this short spin, so that they keep no core from the
// rest of the frame, from the pools of the object's other networks or from other
// work on the machine. Measured per 1080p frame with four threads on four cores
// of a shared virtual machine: on a quiet machine as fast as, or up to 35 %
// slower than, one shared pool whose threads spin for ONNX Runtime's default while
// (some 30 ms), and 20 to 45 % faster than threads that sleep at once; with two
// other busy processes on those cores 5 to 30 % slower than sleeping threads,
// where the long spin was 15 to 100 % slower than this one and spins of 200 or
// 500 microseconds 10 to 40 % slower. At two threads it was the fastest of them
// under that load.
constexpr char spinMicroseconds[] = "50";

Ort::Session loadSession(const Ort::Env& env, const std::string& model, int threads) {
    return Ort::Session(env, model.data(), model.size(), OnnxRuntimeSession::optionsFor(threads));
}

std::vector<int64_t> declaredInputDims(const Ort::Session& session) {
    if (session.GetInputCount() == 0) {
        throw std::runtime_error("the ONNX network has no input");
    }
    return session.GetInputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape();
}

std::string inputNameOf(const Ort::Session& session) {
    Ort::AllocatorWithDefaultOptions allocator;
    return session.GetInputNameAllocated(0, allocator).get();
}

std::string outputNameOf(const Ort::Session& session) {
    if (session.GetOutputCount() == 0) {
        throw std::runtime_error("the ONNX network has no output");
    }
    Ort::AllocatorWithDefaultOptions allocator;
    return session.GetOutputNameAllocated(0, allocator).get();
}

}  // namespace

std::unique_ptr<InferenceSession> InferenceSession::create(const std::string& model, NetworkInput input,
                                                           int threads) {
    return std::make_unique<OnnxRuntimeSession>(model, input, threads);
}

Ort::SessionOptions OnnxRuntimeSession::optionsFor(int threads) {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(threads);
    options.SetInterOpNumThreads(interOpThreads);
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "1");
    options.AddConfigEntry(kOrtSessionOptionsConfigIntraOpSpinDurationUs, spinMicroseconds);
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    return options;
}

OnnxRuntimeSession::OnnxRuntimeSession(const std::string& model, NetworkInput input, int threads)
    : OnnxRuntimeSession(OnnxRuntimeEnvironment::acquire(), model, input, threads) {}

OnnxRuntimeSession::OnnxRuntimeSession(const std::shared_ptr<Ort::Env>& environment, const std::string& model,
                                       NetworkInput input, int threads)
    : OnnxRuntimeSession(environment, loadSession(*environment, model, threads), input) {}

OnnxRuntimeSession::OnnxRuntimeSession(std::shared_ptr<Ort::Env> environment, Ort::Session loaded,
                                       NetworkInput input)
    : InferenceSession(input, declaredInputDims(loaded)),
      env(std::move(environment)),
      session(std::move(loaded)),
      inputName(inputNameOf(session)),
      outputName(outputNameOf(session)) {
    const Ort::TypeInfo inputType = session.GetInputTypeInfo(0);
    const auto inputInfo = inputType.GetTensorTypeAndShapeInfo();
    if (inputInfo.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        throw std::runtime_error("the network input does not take 32-bit floats");
    }
    const std::vector<int64_t>& dims = inputDims();
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    inputTensor = Ort::Value::CreateTensor<float>(memory, inputValues(), inputInfo.GetElementCount(),
                                                  dims.data(), dims.size());
}

SessionOutput OnnxRuntimeSession::forward() {
    const char* inputNames[] = {inputName.c_str()};
    const char* outputNames[] = {outputName.c_str()};
    outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &inputTensor, 1, outputNames, 1);
    const Ort::TensorTypeAndShapeInfo info = outputs.front().GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        throw std::runtime_error("the network output is not 32-bit float");
    }
    return {outputs.front().GetTensorData<float>(), info.GetElementCount()};
}

}  // namespace ORVEX2
