// The thread setting with ONNX Runtime: sessions of the shared pool's thread count
// run on that pool, sessions of another count on a pool of their own of that size
// (the calling thread counted), and a host's environment without a shared pool
// still runs every session.

#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ProcessThreads.h"
#include "imageprocess/PlaneStripes.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeImageInput.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeSession.h"

namespace ORVEX2 {
namespace {

std::string testNetwork(const std::string& name) {
    std::ifstream file(std::string(ORVEX2_SOURCE_DIR) + "/tests/openvino/" + name + ".onnx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string greyNetwork() { return testNetwork("flatten_nhwc_2x2"); }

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
        // A colour network's session writes its input on the pool too.
        const auto colour = std::make_unique<OnnxRuntimeSession>(testNetwork("flatten_nchw_2x2"),
                                                                 NetworkInput::colourImage, 4);
        EXPECT_EQ(processThreads() - before, 3);
        EXPECT_EQ(colour->run(cv::Mat(6, 6, CV_8UC3, cv::Scalar(1, 2, 3))).data[0], 3.0f);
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

// Images written into the planes on the pool's threads hold exactly what the
// runtime layer writes on the calling thread, for images of each kind of split,
// one after the other (each size change makes its stripes anew).
TEST(OnnxRuntimeSessionTest, ImagesWrittenOnThePoolMatchTheLayersOwnPlanes) {
    const auto env = OnnxRuntimeEnvironment::acquire(4);
    const cv::Size planeSize(640, 384);
    OnnxRuntimeImageInput imageInput(env->env(), OnnxRuntimeSession::optionsFor(*env, 4), 4, planeSize);
    for (const cv::Size size : {cv::Size(1920, 1080), cv::Size(640, 384), cv::Size(1000, 700), cv::Size(1920, 1080)}) {
        cv::Mat image(size, CV_8UC3);
        cv::randu(image, 0, 256);
        std::vector<float> pooled(static_cast<size_t>(planeSize.area()) * 3), own(pooled.size());
        imageInput.write(image, pooled.data());
        PlaneStripes(size, planeSize, 1).write(image, own.data(), 0);
        EXPECT_EQ(pooled, own) << size;
    }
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
