/*
 * Checks that Orvex2Version writes its text only when the given size holds it with the closing
 * zero, and otherwise returns 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Orvex2.h"

TEST(Version, WritesTextWhenBufferHoldsItAndItsZero) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof(buffer));
    // The text has 11 characters, so 12 is the smallest size that works and 11, tested below, the
    // largest that fails.
    EXPECT_EQ(Orvex2Version(buffer, 12), 1);
    EXPECT_STREQ(buffer, "2.6.0.0.CPU");
}

TEST(Version, LeavesBufferUntouchedWhenTooSmall) {
    for (int size : {11, 0, -1}) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(Orvex2Version(buffer, size), 0) << size;
        for (char c : buffer) EXPECT_EQ(c, 'x');
    }
}

TEST(Version, RefusesANullBuffer) { EXPECT_EQ(Orvex2Version(nullptr, 12), 0); }
