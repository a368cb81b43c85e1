// The process's ONNX Runtime environment: its pool has the thread count asked for
// when it is made, and sessions share it while it is held.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"

namespace ORVEX2 {
namespace {

int processThreads() {
    std::ifstream status("/proc/self/status");
    const std::string key = "Threads:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::stoi(line.substr(key.size()));
        }
    }
    return -1;
}

TEST(OnnxRuntimeEnvironmentTest, PoolHasTheThreadCountOfItsFirstHolder) {
    int threadsWithOne = 0;
    {
        const auto one = OnnxRuntimeEnvironment::acquire(1);
        threadsWithOne = processThreads();
    }
    const auto four = OnnxRuntimeEnvironment::acquire(4);
    // The pool of four is made anew, once the pool of one is no longer held: the
    // calling thread and three more.
    EXPECT_EQ(processThreads() - threadsWithOne, 3);
    const auto shared = OnnxRuntimeEnvironment::acquire(2);
    EXPECT_EQ(shared, four);
    EXPECT_EQ(processThreads() - threadsWithOne, 3);
}

}  // namespace
}  // namespace ORVEX2
