// The process's ONNX Runtime environment: one while it is held, made anew once no
// one holds it, and without threads of its own.

#include <gtest/gtest.h>

#include "ProcessThreads.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"

namespace ORVEX2 {
namespace {

TEST(OnnxRuntimeEnvironmentTest, IsSharedWhileHeldAndMadeAnewAfterwards) {
    const int threadsBefore = processThreads();
    {
        const auto first = OnnxRuntimeEnvironment::acquire();
        EXPECT_EQ(OnnxRuntimeEnvironment::acquire(), first);
        EXPECT_EQ(processThreads(), threadsBefore);
    }
    const auto again = OnnxRuntimeEnvironment::acquire();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(processThreads(), threadsBefore);
}

}  // namespace
}  // namespace ORVEX2
