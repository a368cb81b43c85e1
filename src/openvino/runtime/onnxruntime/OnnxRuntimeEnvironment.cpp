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
// The shared pool's threads spin for work a while before they sleep. The pool
// hands each network of a frame to threads that are still awake, so the frame's
// networks run as fast as each alone. Measured per 1080p frame with one plate at four
// threads on four cores: 8.3 to 8.8 ms against 13.5 ms with sleeping threads and
// 9.7 to 13.5 ms with a pool per network whose threads spin 50 microseconds (the
// three pools contend at every hand-over); at two threads 10.9 against 12.2 to
// 12.8 ms sleeping. With two busy processes on those four cores, spinning was
// 13 % faster at two threads and 15 % slower at four; with two objects running
// frames at once on the pool, faster at two threads, 16 % slower at four.
constexpr int spinControl = 1;

Ort::ThreadingOptions sharedPoolOptions(int threads) {
    Ort::ThreadingOptions options;
    options.SetGlobalIntraOpNumThreads(threads);
    options.SetGlobalInterOpNumThreads(OnnxRuntimeEnvironment::kInterOpThreads);
    options.SetGlobalSpinControl(spinControl);
    return options;
}

}  // namespace

OnnxRuntimeEnvironment::OnnxRuntimeEnvironment(int threads)
    : poolThreads(threads), environment(sharedPoolOptions(threads), loggingLevel, logIdentifier) {}

std::shared_ptr<OnnxRuntimeEnvironment> OnnxRuntimeEnvironment::acquire(int threads) {
    static std::mutex guard;
    static std::weak_ptr<OnnxRuntimeEnvironment> current;
    const std::lock_guard<std::mutex> lock(guard);
    std::shared_ptr<OnnxRuntimeEnvironment> living = current.lock();
    if (!living) {
        setenv(telemetrySwitch, "1", 0);
        living.reset(new OnnxRuntimeEnvironment(threads));
        current = living;
    }
    return living;
}

}  // namespace ORVEX2
