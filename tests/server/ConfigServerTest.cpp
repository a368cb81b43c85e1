/*
 * Tests how the server reads its JSON configuration: defaults, conversion and limiting of numbers,
 * and the ways a file is refused. The fixture writes a text to a temporary file, runs loadConfig
 * on it and keeps what was printed to stderr, so a test can check the return value, the filled
 * record and the message together. Refusals fall into two kinds: a file that was read but is not
 * acceptable gives one line on stderr, while one that cannot be opened or read gives none.
 */
#include <cfloat>
#include <climits>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ConfigServer.h"
#include "TestTempPath.h"

namespace {

// The file is rewritten by each load and removed after the test; the captured messages belong to
// the latest load only.
class ConfigFile : public ::testing::Test {
protected:
    void TearDown() override { std::remove(path.c_str()); }

    // Writes `text` as the configuration file and reads it, capturing stderr.
    bool load(const std::string& text, ConfigSetting& res) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // loadConfig opens the file. Opening also empties the file, which lets one test load
        // several texts in turn.
        std::ofstream(path) << text;
        ::testing::internal::CaptureStderr();
        const bool ok = loadConfig(path, res);
        // Ends the capture begun above; the two calls must stay paired, as only one stderr capture
        // can be active at a time.
        messages = ::testing::internal::GetCapturedStderr();
        return ok;
    }

    std::string path = orvex2test::testTempPath("server_config.json");
    std::string messages;
};

::testing::AssertionResult isOneReaderLine(const std::string& messages) {
    // The first newline must also be the last character, which rules out a second line and a
    // missing line end. An empty message fails on the prefix.
    if (messages.rfind("[loadConfig] ", 0) == 0 && messages.find('\n') == messages.size() - 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << messages;
}

TEST_F(ConfigFile, MinimalFileGivesTheDefaults) {
    ConfigSetting res;
    // These two keys are the required ones; leaving out either is refused further down.
    ASSERT_TRUE(load(R"({"versionKDS":1,"plateTemplates":[]})", res));
    EXPECT_EQ(res.versionKDS, 1);
    EXPECT_EQ(res.maxImagesInQueue, 1);
    EXPECT_EQ(res.gpuObjects, 1u);
    EXPECT_EQ(res.pathToConfigForLibrary, "");
    EXPECT_FLOAT_EQ(res.detectConfThresh, 0.25f);
    EXPECT_EQ(res.minPlateHeight, 12);
    EXPECT_EQ(res.minPlateWidth, 60);
    EXPECT_EQ(res.minSymbolsPlate, 6);
    EXPECT_EQ(res.maxSymbolsPlate, 15);
    EXPECT_EQ(res.expandedResult, 0);
    EXPECT_TRUE(res.plateTemplates.empty());
    EXPECT_EQ(res.port, 8080);
    EXPECT_EQ(res.mode, 0);
    EXPECT_EQ(messages, "");
}

TEST_F(ConfigFile, EveryKeyIsRead) {
    ConfigSetting res;
    // Apart from the fixed version, the values differ from the defaults, so a key that is not read
    // cannot pass unnoticed. The unknown key must not cause a refusal.
    ASSERT_TRUE(load(R"({"versionKDS":1,"maxImagesInQueue":7,"gpuObjects":3,
        "pathToConfigForLibrary":"lib.json","detectConfThresh":0.5,"minPlateHeight":20,
        "minPlateWidth":70,"minSymbolsPlate":4,"maxSymbolsPlate":9,"expandedResult":1,
        "plateTemplates":["by","ru"],"port":9090,"mode":1,"unknownKey":"ignored"})",
                     res));
    EXPECT_EQ(res.maxImagesInQueue, 7);
    EXPECT_EQ(res.gpuObjects, 3u);
    EXPECT_EQ(res.pathToConfigForLibrary, "lib.json");
    EXPECT_FLOAT_EQ(res.detectConfThresh, 0.5f);
    EXPECT_EQ(res.minPlateHeight, 20);
    EXPECT_EQ(res.minPlateWidth, 70);
    EXPECT_EQ(res.minSymbolsPlate, 4);
    EXPECT_EQ(res.maxSymbolsPlate, 9);
    EXPECT_EQ(res.expandedResult, 1);
    EXPECT_EQ(res.plateTemplates, (std::vector<std::string>{"by", "ru"}));
    EXPECT_EQ(res.port, 9090);
    EXPECT_EQ(res.mode, 1);
}

TEST_F(ConfigFile, AbsentKeysKeepTheRecordValueExceptTheFixedOnes) {
    ConfigSetting res;
    // The record is filled with other values beforehand to show the two kinds of absent key: port
    // and mode keep what the caller had, while queue length, object count and library path are set
    // back to 1, 1 and an empty string.
    res.port = 9000;
    res.mode = 1;
    res.maxImagesInQueue = 7;
    res.gpuObjects = 5;
    res.pathToConfigForLibrary = "old.json";
    ASSERT_TRUE(load(R"({"versionKDS":1,"plateTemplates":[]})", res));
    EXPECT_EQ(res.port, 9000);
    EXPECT_EQ(res.mode, 1);
    EXPECT_EQ(res.maxImagesInQueue, 1);
    EXPECT_EQ(res.gpuObjects, 1u);
    EXPECT_EQ(res.pathToConfigForLibrary, "");
}

// The member pointer names the field to check, so one loop can cover different int settings.
struct NumberCase {
    const char* keyAndValue;
    int ConfigSetting::*field;
    int expected;
};

TEST_F(ConfigFile, NumbersAreConvertedAndLimited) {
    // The queue length is capped at 1000 but has no lower limit, so 0 and -3 stay. Fractions are
    // cut towards zero (8080.9 gives 8080, -1.7 gives -1) and booleans count as 1 and 0. Numbers
    // beyond int end at INT_MAX or INT_MIN; they must be limited before the cast, because
    // converting an out-of-range double to int is undefined in C++.
    const NumberCase cases[] = {
        {R"("maxImagesInQueue":5000)", &ConfigSetting::maxImagesInQueue, 1000},
        {R"("maxImagesInQueue":0)", &ConfigSetting::maxImagesInQueue, 0},
        {R"("maxImagesInQueue":-3)", &ConfigSetting::maxImagesInQueue, -3},
        {R"("port":8080.9)", &ConfigSetting::port, 8080},
        {R"("port":-1.7)", &ConfigSetting::port, -1},
        {R"("expandedResult":true)", &ConfigSetting::expandedResult, 1},
        {R"("mode":false)", &ConfigSetting::mode, 0},
        {R"("maxImagesInQueue":1e20)", &ConfigSetting::maxImagesInQueue, 1000},
        {R"("port":1e300)", &ConfigSetting::port, INT_MAX},
        {R"("minPlateHeight":-1e300)", &ConfigSetting::minPlateHeight, INT_MIN},
    };
    for (const NumberCase& c : cases) {
        ConfigSetting res;
        ASSERT_TRUE(load(std::string(R"({"versionKDS":1,"plateTemplates":[],)") + c.keyAndValue + "}", res))
            << c.keyAndValue;
        EXPECT_EQ(res.*c.field, c.expected) << c.keyAndValue;
    }
}

TEST_F(ConfigFile, ThresholdBeyondFloatRangeIsClamped) {
    ConfigSetting res;
    ASSERT_TRUE(load(R"({"versionKDS":1,"plateTemplates":[],"detectConfThresh":-1e300})", res));
    // -1e300 fits in a double but not in a float. The result has to be the lowest finite float,
    // not minus infinity, hence the exact comparison.
    EXPECT_EQ(res.detectConfThresh, -FLT_MAX);
}

TEST_F(ConfigFile, ObjectCountIsLimitedToOneToSixteen) {
    // Zero is raised to 1 and large counts drop to 16. A negative count also ends at the upper
    // bound: -1 gives 16, not 1.
    const std::pair<const char*, unsigned> cases[] = {{"0", 1},   {"1", 1},   {"16", 16},
                                                      {"20", 16}, {"-1", 16}, {"1e30", 16}};
    for (const auto& c : cases) {
        ConfigSetting res;
        ASSERT_TRUE(load(std::string(R"({"versionKDS":1,"plateTemplates":[],"gpuObjects":)") + c.first + "}", res));
        EXPECT_EQ(res.gpuObjects, c.second) << c.first;
    }
}

TEST_F(ConfigFile, WrongVersionIsRefusedWithItsMessage) {
    ConfigSetting res;
    EXPECT_FALSE(load(R"({"versionKDS":2,"plateTemplates":[]})", res));
    // The blank before the line end is part of the message.
    EXPECT_EQ(messages, "[loadConfig] Wrong version config JSON \n");
}

TEST_F(ConfigFile, SyntaxErrorNamesTheByte) {
    ConfigSetting res;
    // A trailing comma and, below, a comment are both syntax errors. Only the start of the message
    // is compared, as the byte position and the parser's wording follow it.
    EXPECT_FALSE(load(R"({"versionKDS":1,})", res));
    EXPECT_EQ(messages.rfind("[loadConfig] parse error at byte ", 0), 0u) << messages;
    EXPECT_FALSE(load("{\"versionKDS\":1, // no comments\n\"plateTemplates\":[]}", res));
    EXPECT_EQ(messages.rfind("[loadConfig] parse error at byte ", 0), 0u) << messages;
}

TEST_F(ConfigFile, OtherRefusalsWriteOneReaderLine) {
    // Well-formed files with a required key missing, a value of the wrong type or an array at the
    // top. A number in quotes is not converted, and one wrong entry in the template list refuses
    // the whole file.
    const char* refused[] = {
        R"({"versionKDS":1})",
        R"({"plateTemplates":[]})",
        R"({"versionKDS":"1","plateTemplates":[]})",
        R"({"versionKDS":1,"plateTemplates":[],"port":"8080"})",
        R"({"versionKDS":1,"plateTemplates":"by"})",
        R"({"versionKDS":1,"plateTemplates":["by",7]})",
        R"({"versionKDS":1,"plateTemplates":[],"pathToConfigForLibrary":5})",
        R"({"versionKDS":1,"plateTemplates":[],"detectConfThresh":null})",
        R"([1,2])",
        // Numbers beyond a double, which the parser cannot hold: refused, not thrown.
        R"({"versionKDS":1,"plateTemplates":[],"port":1e309})",
        R"({"versionKDS":1,"plateTemplates":[],"detectConfThresh":-1e309})",
        R"({"versionKDS":1e400,"plateTemplates":[]})",
        R"({"versionKDS":1,"plateTemplates":[],"unknownKey":[1E+999]})",
    };
    for (const char* text : refused) {
        ConfigSetting res;
        EXPECT_FALSE(load(text, res)) << text;
        EXPECT_TRUE(isOneReaderLine(messages)) << text;
    }
}

TEST_F(ConfigFile, FileBeyondTheSizeLimitIsRefused) {
    const std::string document = R"({"versionKDS":1,"plateTemplates":[]})";
    ConfigSetting res;
    // Spaces after the document are legal JSON, so the padding changes nothing but the size:
    // exactly the limit is accepted, and one byte more is refused.
    EXPECT_TRUE(load(document + std::string(maxConfigFileBytes - document.size(), ' '), res));
    EXPECT_FALSE(load(document + std::string(maxConfigFileBytes - document.size() + 1, ' '), res));
    EXPECT_TRUE(isOneReaderLine(messages));
}

TEST_F(ConfigFile, OnlyRegularFilesAreRead) {
    // A pipe would block the start-up until a writer comes, a device may never
    // end: both count as files that cannot be opened.
    const std::string fifo = path + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& special : {fifo, std::string("/dev/zero")}) {
        // Reads in a second thread so that a blocking open or an endless read shows up as a missed
        // deadline.
        auto read = std::async(std::launch::async, [&special] {
            ConfigSetting res;
            ::testing::internal::CaptureStderr();
            const bool ok = loadConfig(special, res);
            return std::make_pair(ok, ::testing::internal::GetCapturedStderr());
        });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready) << special;
        const auto result = read.get();
        EXPECT_FALSE(result.first) << special;
        // Like an absent file, a special file is refused without a message.
        EXPECT_EQ(result.second, "") << special;
    }
    // The fixture removes only its own path, so the pipe is deleted here.
    std::remove(fifo.c_str());
}

TEST_F(ConfigFile, UnreadableFileIsRefusedSilently) {
    // A directory opens like a file but cannot be read.
    for (const std::string& unreadable : {path + ".absent", ::testing::TempDir()}) {
        // A fresh record per file, so nothing carries over from the one before.
        ConfigSetting res;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(loadConfig(unreadable, res)) << unreadable;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << unreadable;
    }
}

}  // namespace
