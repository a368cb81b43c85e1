/*
 * Checks how loadDataConfig turns a JSON text on disk into a DataConfig, and what it prints to
 * stderr when it refuses the text. The fixture writes the text to a temporary file, loads that
 * file and keeps the captured stderr beside the returned record, so a test can compare both.
 * Refused texts are held against one shared list of defaults, which shows that no value read
 * before the failure survives. A path that cannot be read gives the same defaults but no message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "TestTempPath.h"
#include "service/LoadDataConfig.h"

using ORVEX2::DataConfig;
using ORVEX2::loadDataConfig;

namespace {

// GoogleTest builds a new fixture object for each test, so errors starts out empty. Within a test,
// load overwrites both the file and errors, so errors has to be checked before the next load.
class ConfigFile : public ::testing::Test {
protected:
    // Writes text to a configuration file and reads it back, keeping stderr.
    DataConfig load(const std::string& text) {
        {
            // The inner block closes the stream, which flushes the text before loadDataConfig
            // opens the same path. Opening it again for a later text truncates the old one.
            std::ofstream file(path);
            file << text;
        }
        ::testing::internal::CaptureStderr();
        DataConfig config = loadDataConfig(path);
        // GoogleTest allows one stderr capture at a time, so it has to end here before a loop
        // calls load again.
        errors = ::testing::internal::GetCapturedStderr();
        return config;
    }

    void TearDown() override { std::remove(path.c_str()); }

    std::string path = orvex2test::testTempPath("config.json");
    std::string errors;
};

// Includes loaded == false, so a record that was loaded but holds only defaults needs that flag
// cleared before it is passed in.
void expectDefaults(const DataConfig& c) {
    EXPECT_FALSE(c.loaded);
    EXPECT_EQ(c.detectionmodelpath, "");
    EXPECT_EQ(c.classificationmodelpath, "");
    EXPECT_EQ(c.symbolsdetectmodelpath, "");
    EXPECT_EQ(c.templatesfile, "");
    EXPECT_EQ(c.batchSize, 1);
    EXPECT_EQ(c.maxBatchDetectionModel, 128);
    EXPECT_EQ(c.maxBatchClassificationModel, 128);
    EXPECT_EQ(c.maxBatchSymbolsDetectionModel, 128);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.inferenceThreads, 1);
    EXPECT_EQ(c.modelKey, "");
}

// The values differ from the defaults, and the three batch limits differ from one another, so a
// skipped or swapped key shows up. The key "unknown" must be ignored without a message.
TEST_F(ConfigFile, ReadsEveryKey) {
    DataConfig c = load(R"({"versionconfig": 2, "detectionmodelpath": "det.bin",
        "classificationmodelpath": "cls.bin", "symbolsdetectmodelpath": "sym.bin", "batchSize": 3,
        "templatesfile": "t.json", "maxBatchClassificationModel": 8, "maxBatchSymbolsDetectionModel": 16,
        "maxBatchDetectionModel": 64, "mode": 1, "unknown": [1, 2]})");
    EXPECT_TRUE(c.loaded);
    EXPECT_EQ(c.detectionmodelpath, "det.bin");
    EXPECT_EQ(c.classificationmodelpath, "cls.bin");
    EXPECT_EQ(c.symbolsdetectmodelpath, "sym.bin");
    EXPECT_EQ(c.templatesfile, "t.json");
    EXPECT_EQ(c.batchSize, 3);
    EXPECT_EQ(c.maxBatchClassificationModel, 8);
    EXPECT_EQ(c.maxBatchSymbolsDetectionModel, 16);
    EXPECT_EQ(c.maxBatchDetectionModel, 64);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(errors, "");
}

TEST_F(ConfigFile, VersionAloneGivesDefaultsLoaded) {
    DataConfig c = load(R"({"versionconfig": 2})");
    EXPECT_TRUE(c.loaded);
    c.loaded = false;
    expectDefaults(c);
}

TEST_F(ConfigFile, ClampsBatchLimits) {
    // Limits are held to 1..128 without wrapping: 4294967297 is 2^32 + 1 and would become 1 in 32
    // bits, and 18446744073709551615 is 2^64 - 1 and would become -1 as a signed number, yet both
    // must give 128.
    const std::pair<const char*, int> cases[] = {{"0", 1},
                                                 {"-5", 1},
                                                 {"1000", 128},
                                                 {"64", 64},
                                                 {"1", 1},
                                                 {"128", 128},
                                                 {"4294967297", 128},
                                                 {"-4294967295", 1},
                                                 {"18446744073709551615", 128}};
    for (auto [given, expected] : cases) {
        std::string n = given;
        DataConfig c = load(R"({"versionconfig": 2, "maxBatchDetectionModel": )" + n +
                            R"(, "maxBatchClassificationModel": )" + n + R"(, "maxBatchSymbolsDetectionModel": )" + n +
                            "}");
        EXPECT_EQ(c.maxBatchDetectionModel, expected) << given;
        EXPECT_EQ(c.maxBatchClassificationModel, expected) << given;
        EXPECT_EQ(c.maxBatchSymbolsDetectionModel, expected) << given;
    }
}

TEST_F(ConfigFile, ClampsInferenceThreadsToOneTo64) {
    const std::pair<const char*, int> cases[] = {{"4", 4},  {"1", 1},   {"64", 64},        {"0", 1},
                                                 {"-3", 1}, {"65", 64}, {"4294967297", 64}};
    // 4294967297 cut to 32 bits would be 1, so the expected 64 shows that the clamp sees the full
    // value.
    for (auto [given, expected] : cases) {
        DataConfig c = load(std::string(R"({"versionconfig": 2, "inferenceThreads": )") + given + "}");
        EXPECT_TRUE(c.loaded) << given;
        EXPECT_EQ(c.inferenceThreads, expected) << given;
    }
}

TEST_F(ConfigFile, NumbersAcceptFractionsAndBooleans) {
    // The version may be written 2.0, 1.9 loses its fraction, true counts as 1, and 1e30 is
    // clamped to 128 although it fits no integer type.
    DataConfig c = load(R"({"versionconfig": 2.0, "batchSize": 1.9, "mode": true, "maxBatchDetectionModel": 1e30})");
    EXPECT_TRUE(c.loaded);
    EXPECT_EQ(c.batchSize, 1);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(c.maxBatchDetectionModel, 128);
}

TEST_F(ConfigFile, WrongVersionIsRefusedWithItsLine) {
    // 2^32 + 2 must not wrap around to 2
    for (const char* version : {"1", "3", "4294967298"}) {
        DataConfig c = load(std::string(R"({"versionconfig": )") + version +
                            R"(, "detectionmodelpath": "det.bin", "batchSize": 1})");
        // The path in the text must not reach the record, even though it is valid by itself.
        expectDefaults(c);
        EXPECT_EQ(errors, "[ORVEX2] Wrong version config JSON \n") << version;
    }
}

TEST_F(ConfigFile, SyntaxErrorReportsBytePosition) {
    expectDefaults(load(R"({"versionconfig": 2,})"));
    // Bytes are counted from 1: the comma is byte 20 and the brace that may not follow it is byte
    // 21.
    EXPECT_EQ(errors, "[ORVEX2] loadDataConfig parse error at byte 21\n");
    // comments are refused: the parser is strict
    expectDefaults(load("{\"versionconfig\": 2 // two\n}"));
    // rfind with start position 0 can match only at the beginning, so this tests the prefix and
    // leaves the byte number open.
    EXPECT_EQ(errors.rfind("[ORVEX2] loadDataConfig parse error at byte ", 0), 0u) << errors;
}

// These texts are well-formed JSON or fail only on a number's size, so they give the general
// message without a byte position.
TEST_F(ConfigFile, OtherReadingErrorsGiveDefaults) {
    const char* texts[] = {
        R"([{"versionconfig": 2}])",                         // top level not an object
        R"({"detectionmodelpath": "det.bin"})",              // no version
        R"({"versionconfig": "2"})",                         // version not a number
        R"({"versionconfig": 2, "detectionmodelpath": 5})",  // path not a string
        R"({"versionconfig": 2, "batchSize": "1"})",         // number given as string
        R"({"versionconfig": 2, "mode": null})",
        R"({"versionconfig": 2, "mode": 1e309})",  // beyond every number type
    };
    for (const char* text : texts) {
        expectDefaults(load(text));
        EXPECT_EQ(errors, "[ORVEX2] loadDataConfig read error \n") << text;
    }
}

// Needs no fixture because no file is written; a missing configuration is not treated as an error
// worth printing.
TEST(ConfigFileMissing, GivesDefaultsSilently) {
    // a directory opens like a file but cannot be read
    for (const std::string& path : {::testing::TempDir() + "no_such_orvex2_config.json", ::testing::TempDir()}) {
        ::testing::internal::CaptureStderr();
        DataConfig c = loadDataConfig(path);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << path;
        expectDefaults(c);
    }
}

}  // namespace
