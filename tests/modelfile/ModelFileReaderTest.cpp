/*
 * Checks readModelFile on files written for each test, with contents scrambled by
 * scrambleModelBytes where a key matters. The reader undoes the transform with the key it is given
 * and returns the content twice, as text and as bytes. Failures show only as empty results.
 */
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "TestTempPath.h"
#include "modelfile/ModelFileReader.h"
#include "modelfile/ModelKey.h"

namespace ORVEX2 {
namespace {

class ModelFileReaderTest : public ::testing::Test {
protected:
    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = orvex2test::testTempPath(name);
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // complete and closed before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Every byte value, more than twice the key length, so the transform wraps around.
    static std::vector<uint8_t> network() {
        std::vector<uint8_t> bytes(2000);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // 7 is odd, so i * 7 modulo 256 passes through all 256 values before it repeats; i =
            // 37 gives 259, stored as 3.
            bytes[i] = static_cast<uint8_t>(i * 7);
        }
        return bytes;
    }
};

TEST_F(ModelFileReaderTest, MissingOrEmptyFileGivesNothingAndSaysNothing) {
    const std::string empty = writeFile("empty.model", {});
    // The temporary directory stands for a path that exists but can't be read as a file.
    for (const std::string& path : {std::string("/nonexistent/detection.model"), empty, ::testing::TempDir()}) {
        ::testing::internal::CaptureStderr();
        const auto [text, bytes] = readModelFile(path, modelKeyWorkingValue);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << path;
        EXPECT_TRUE(text.empty()) << path;
        EXPECT_TRUE(bytes.empty()) << path;
    }
}

TEST_F(ModelFileReaderTest, ReadsBackWhatWasScrambledWithTheSameKey) {
    for (const std::string& key : {std::string(modelKeyWorkingValue), std::string("k"), std::string()}) {
        std::vector<uint8_t> scrambled = network();
        scrambleModelBytes(scrambled, key);
        // Makes sure the transform changes the data; otherwise reading it back would prove
        // nothing.
        EXPECT_NE(scrambled, network()) << key;
        const auto [text, bytes] = readModelFile(writeFile("network.model", scrambled), key);
        EXPECT_EQ(bytes, network()) << key;
        // The data begins with a zero byte (0 * 7), so the text must carry its full length and not
        // end at the first zero.
        EXPECT_EQ(text, std::string(bytes.begin(), bytes.end())) << key;
    }
}

TEST_F(ModelFileReaderTest, CallerKeyChangesTheTransform) {
    std::vector<uint8_t> scrambled = network();
    scrambleModelBytes(scrambled, modelKeyWorkingValue);
    const auto [text, bytes] = readModelFile(writeFile("network.model", scrambled), "another key");
    // A different key raises no error: the size stays the same and only the content differs.
    EXPECT_EQ(bytes.size(), network().size());
    EXPECT_NE(bytes, network());
}

}  // namespace
}  // namespace ORVEX2
