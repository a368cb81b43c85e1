#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "TestTempPath.h"
#include "service/FileReading.h"

using ORVEX2::readWholeFile;

namespace {

class BoundedFile : public ::testing::Test {
protected:
    void write(const std::string& text) {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    void TearDown() override { std::remove(path.c_str()); }

    std::string path = orvex2test::testTempPath("file.bin");
    std::string bytes = "left over";
};

TEST_F(BoundedFile, ReadsARegularFileUpToTheLimit) {
    write(std::string("ab\0cd", 5));
    ASSERT_TRUE(readWholeFile(path, bytes, 5));
    EXPECT_EQ(bytes, std::string("ab\0cd", 5));
    write("");
    ASSERT_TRUE(readWholeFile(path, bytes, 5));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(BoundedFile, RefusesAFileOverTheLimit) {
    write("abcdef");
    EXPECT_FALSE(readWholeFile(path, bytes, 5));
    EXPECT_TRUE(bytes.empty());
}

// A directory, a device that never ends, a FIFO nobody writes to (which would
// block a plain open) and a missing file are all refused at once.
TEST_F(BoundedFile, RefusesWhatIsNotARegularFile) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    for (const std::string& p : {::testing::TempDir(), std::string("/dev/zero"), path, path + ".missing"}) {
        SCOPED_TRACE(p);
        bytes = "left over";
        EXPECT_FALSE(readWholeFile(p, bytes, ORVEX2::kMaxModelFileBytes));
        EXPECT_TRUE(bytes.empty());
    }
}

}  // namespace
