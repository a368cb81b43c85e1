// The thread setting with ONNX Runtime: sessions of the shared pool's thread count
// run on that pool, sessions of another count on a pool of their own of that size
// (the calling thread counted), and a host's environment without a shared pool
// still runs every session.

#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "ProcessThreads.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeSession.h"

namespace ORVEX2 {
namespace {

std::string greyNetwork() {
    std::ifstream file(std::string(ORVEX2_SOURCE_DIR) + "/tests/networks/flatten_nhwc_2x2.onnx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The network copies its 2 x 2 grey input to its output.
void expectRuns(OnnxRuntimeSession& session) {
    uint8_t pixels[] = {0, 100, 200, 255};
    const SessionOutput output = session.run(cv::Mat(2, 2, CV_8UC1, pixels));
    ASSERT_EQ(output.count, 4u);
    EXPECT_EQ(output.data[3], 255.0f);
}

TEST(OnnxRuntimeSessionTest, SessionsOfTheSharedPoolsCountAddNoThreads) {
    const std::string model = greyNetwork();
    const int before = processThreads();
    {
        const auto env = OnnxRuntimeEnvironment::acquire(4);
        ASSERT_EQ(env->sharedPoolThreads(), 4);
        EXPECT_EQ(processThreads() - before, 3);
        const auto first = std::make_unique<OnnxRuntimeSession>(model, NetworkInput::greyImage, 4);
        const auto second = std::make_unique<OnnxRuntimeSession>(model, NetworkInput::greyImage, 4);
        EXPECT_EQ(processThreads() - before, 3);
        auto two = std::make_unique<OnnxRuntimeSession>(model, NetworkInput::greyImage, 2);
        EXPECT_EQ(processThreads() - before, 4);  // a pool of its own
        const auto one = std::make_unique<OnnxRuntimeSession>(model, NetworkInput::greyImage, 1);
        EXPECT_EQ(processThreads() - before, 4);  // it runs on the calling thread
        for (OnnxRuntimeSession* session : {first.get(), second.get(), two.get(), one.get()}) {
            expectRuns(*session);
        }
        two.reset();
        EXPECT_EQ(processThreads() - before, 3);
    }
    EXPECT_EQ(processThreads(), before);
}

TEST(OnnxRuntimeSessionTest, RunsInAHostsEnvironmentWithoutSharedPool) {
    // Made first, the host's environment is the one ONNX Runtime hands the library.
    Ort::Env host(ORT_LOGGING_LEVEL_FATAL, "host");
    const int before = processThreads();
    const std::string model = greyNetwork();
    OnnxRuntimeSession session(model, NetworkInput::greyImage, 2);
    EXPECT_EQ(processThreads() - before, 1);
    expectRuns(session);
}

}  // namespace
}  // namespace ORVEX2
