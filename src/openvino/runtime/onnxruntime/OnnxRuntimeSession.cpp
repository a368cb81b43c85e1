#include "openvino/runtime/onnxruntime/OnnxRuntimeSession.h"

#include <stdexcept>

#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"

namespace ORVEX2 {
namespace {

// A session of the model bytes on the environment's pool, optimised in full.
Ort::Session loadSession(const Ort::Env& env, const std::string& model) {
    Ort::SessionOptions options;
    options.DisablePerSessionThreads();
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    return Ort::Session(env, model.data(), model.size(), options);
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

OnnxRuntimeSession::OnnxRuntimeSession(const std::string& model, NetworkInput input, int threads)
    : OnnxRuntimeSession(OnnxRuntimeEnvironment::acquire(threads), model, input) {}

OnnxRuntimeSession::OnnxRuntimeSession(const std::shared_ptr<Ort::Env>& environment, const std::string& model,
                                       NetworkInput input)
    : OnnxRuntimeSession(environment, loadSession(*environment, model), input) {}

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
