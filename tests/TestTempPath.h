#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvex2test {

// "Suite.Test" of the running test, usable as a file name (parameterised tests carry
// slashes in their names).
inline std::string currentTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside_tests";
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// A path in the test temporary folder that belongs to the running test alone: ctest
// runs every test in a process of its own and many at once, so a fixed file name
// would be written and read by several tests at the same time.
inline std::string testTempPath(const std::string& name) {
    return ::testing::TempDir() + currentTestName() + "_" + name;
}

}  // namespace orvex2test
