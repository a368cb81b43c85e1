#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"

#include <cstdlib>
#include <mutex>

namespace ORVEX2 {
namespace {

// ONNX Runtime writes nothing itself: every failure reaches the caller as an
// exception, whose text the runners report.
constexpr OrtLoggingLevel loggingLevel = ORT_LOGGING_LEVEL_FATAL;
constexpr char logIdentifier[] = "orvex2";
// Unless the host says otherwise, ONNX Runtime is told to collect no telemetry.
// With telemetry on, making the first environment starts a thread of its own
// that outlives every environment and still runs while the process ends, when it
// reads memory that the exit handlers have already freed.
constexpr char telemetrySwitch[] = "ORT_DISABLE_TELEMETRY";

}  // namespace

std::shared_ptr<Ort::Env> OnnxRuntimeEnvironment::acquire() {
    static std::mutex guard;
    static std::weak_ptr<Ort::Env> current;
    const std::lock_guard<std::mutex> lock(guard);
    std::shared_ptr<Ort::Env> env = current.lock();
    if (!env) {
        setenv(telemetrySwitch, "1", 0);
        env = std::make_shared<Ort::Env>(loggingLevel, logIdentifier);
        current = env;
    }
    return env;
}

}  // namespace ORVEX2
