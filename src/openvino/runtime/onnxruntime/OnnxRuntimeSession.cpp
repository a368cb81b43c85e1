#include "openvino/runtime/onnxruntime/OnnxRuntimeSession.h"

#include <stdexcept>

#include <onnxruntime_session_options_config_keys.h>
#include <opencv2/core/utility.hpp>

#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"

namespace ORVEX2 {
namespace {

// How long a thread of a session's own pool that ran out of work spins before it
// sleeps: only briefly, so that such pools, used only beside a shared pool of
// another size, keep no core from the rest of the frame or from other pools for
// long.
constexpr char spinMicroseconds[] = "50";

void setCommonOptions(Ort::SessionOptions& options) {
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
}

Ort::SessionOptions ownPoolOptions(int threads) {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(threads);
    options.SetInterOpNumThreads(OnnxRuntimeEnvironment::kInterOpThreads);
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "1");
    options.AddConfigEntry(kOrtSessionOptionsConfigIntraOpSpinDurationUs, spinMicroseconds);
    setCommonOptions(options);
    return options;
}

Ort::SessionOptions sharedPoolOptions() {
    Ort::SessionOptions options;
    options.DisablePerSessionThreads();
    setCommonOptions(options);
    return options;
}

Ort::Session ownPoolSession(OnnxRuntimeEnvironment& environment, const std::string& model, int threads) {
    return Ort::Session(environment.env(), model.data(), model.size(), ownPoolOptions(threads));
}

// A session on the environment's shared pool where it has the thread count asked
// for, else on a pool of its own. An environment that a host of the library made
// before the library (ONNX Runtime then hands out the host's) has no shared pool:
// when a session refused there loads on a pool of its own, the environment is
// marked so, and later sessions are made with a pool of their own at once.
Ort::Session loadSession(OnnxRuntimeEnvironment& environment, const std::string& model, int threads) {
    if (environment.sharedPoolThreads() != threads) {
        return ownPoolSession(environment, model, threads);
    }
    try {
        return Ort::Session(environment.env(), model.data(), model.size(), sharedPoolOptions());
    } catch (const Ort::Exception&) {
        Ort::Session session = ownPoolSession(environment, model, threads);
        environment.markWithoutSharedPool();
        return session;
    }
}

// Whether colour images are written into the input on the shared pool's threads:
// where the pool has more than one thread and takes every core the process may
// run on. Its threads are then awake between the networks of a frame and hold the
// cores, so OpenCV's own threads would wait for them: a 1080p frame with one plate
// at four threads on four cores took 8 % less time so. Where cores are left over,
// OpenCV's threads on them are as fast or faster (1 to 3 % per frame at two
// threads on four cores).
bool writesImagesOnThePool(const OnnxRuntimeEnvironment& environment, int threads) {
    return threads > 1 && environment.sharedPoolThreads() == threads && threads >= cv::getNumberOfCPUs();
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

std::unique_ptr<InferenceSession> InferenceSession::create(const std::string& model, NetworkInput input, int threads) {
    return std::make_unique<OnnxRuntimeSession>(model, input, threads);
}

Ort::SessionOptions OnnxRuntimeSession::optionsFor(const OnnxRuntimeEnvironment& environment, int threads) {
    return environment.sharedPoolThreads() == threads ? sharedPoolOptions() : ownPoolOptions(threads);
}

OnnxRuntimeSession::OnnxRuntimeSession(const std::string& model, NetworkInput input, int threads)
    : OnnxRuntimeSession(OnnxRuntimeEnvironment::acquire(threads), model, input, threads) {}

OnnxRuntimeSession::OnnxRuntimeSession(const std::shared_ptr<OnnxRuntimeEnvironment>& environment,
                                       const std::string& model, NetworkInput input, int threads)
    : OnnxRuntimeSession(environment, loadSession(*environment, model, threads), input) {
    if (input == NetworkInput::colourImage && writesImagesOnThePool(*environment, threads)) {
        imageInput = std::make_unique<OnnxRuntimeImageInput>(environment->env(), sharedPoolOptions(), threads,
                                                             imageSize());
    }
}

OnnxRuntimeSession::OnnxRuntimeSession(std::shared_ptr<OnnxRuntimeEnvironment> environment, Ort::Session loaded,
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
    inputTensor = Ort::Value::CreateTensor<float>(memory, inputValues(), inputInfo.GetElementCount(), dims.data(),
                                                  dims.size());
}

void OnnxRuntimeSession::writeColourInput(const cv::Mat& image) {
    if (imageInput && image.isContinuous()) {
        imageInput->write(image, inputValues());
    } else {
        InferenceSession::writeColourInput(image);
    }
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
