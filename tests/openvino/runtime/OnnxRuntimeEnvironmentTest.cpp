// The process's ONNX Runtime environment: one while it is held, with the shared pool
// of the first thread count asked for, made anew once no one holds it.

#include <gtest/gtest.h>

#include "ProcessThreads.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"

namespace ORVEX2 {
namespace {

TEST(OnnxRuntimeEnvironmentTest, IsSharedWhileHeldAndMadeAnewAfterwards) {
    const int threadsBefore = processThreads();
    {
        const auto first = OnnxRuntimeEnvironment::acquire(3);
        EXPECT_EQ(first->sharedPoolThreads(), 3);
        EXPECT_EQ(processThreads() - threadsBefore, 2);  // the calling thread is the third
        EXPECT_EQ(OnnxRuntimeEnvironment::acquire(1), first);
        EXPECT_EQ(processThreads() - threadsBefore, 2);
    }
    EXPECT_EQ(processThreads(), threadsBefore);
    const auto again = OnnxRuntimeEnvironment::acquire(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->sharedPoolThreads(), 1);
    EXPECT_EQ(processThreads(), threadsBefore);
}

}  // namespace
}  // namespace ORVEX2
