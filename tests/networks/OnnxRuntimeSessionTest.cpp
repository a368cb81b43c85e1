// The thread setting with ONNX Runtime: every session runs on a pool of its own of
// the size asked for, the calling thread counted, so that sessions of different
// sizes live side by side.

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

TEST(OnnxRuntimeSessionTest, EachSessionHasAPoolOfItsOwnThreadCount) {
    const auto env = OnnxRuntimeEnvironment::acquire();
    const std::string model = greyNetwork();
    const int before = processThreads();
    const auto one = std::make_unique<OnnxRuntimeSession>(model, NetworkInput::greyImage, 1);
    EXPECT_EQ(processThreads() - before, 0);  // it runs on the calling thread
    auto four = std::make_unique<OnnxRuntimeSession>(model, NetworkInput::greyImage, 4);
    EXPECT_EQ(processThreads() - before, 3);
    const auto two = std::make_unique<OnnxRuntimeSession>(model, NetworkInput::greyImage, 2);
    EXPECT_EQ(processThreads() - before, 4);
    four.reset();
    EXPECT_EQ(processThreads() - before, 1);
    // Each still runs its network.
    uint8_t pixels[] = {0, 100, 200, 255};
    const SessionOutput output = two->run(cv::Mat(2, 2, CV_8UC1, pixels));
    ASSERT_EQ(output.count, 4u);
    EXPECT_EQ(output.data[3], 255.0f);
}

}  // namespace
}  // namespace ORVEX2
