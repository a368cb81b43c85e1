/*
 * Calls the exported functions with null handles, refused configurations and directly built
 * objects, and checks what they return. ConfigInit writes configuration text to a temporary file
 * and starts the library from its path. ObjectExports creates the object itself and passes it as
 * the handle, so settings, image buffer and number memory can be tested with no network loaded.
 * Plate readings enter the memory through addMemoryFrame instead of a run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "Orvex2.h"
#include "Orvex2.hpp"
#include "TestTempPath.h"

namespace {

using namespace ORVEX2;

// Three conventions meet here. Orvex2ReleaseP and the settings calls return 1 for success and 0
// for failure, the image and run calls return a status code, and the result getters return an
// empty list.
TEST(NullHandle, EveryExportAnswersAsAgreed) {
    const unsigned char byte = 0;
    EXPECT_EQ(Orvex2ReleaseP(nullptr), 0);
    EXPECT_EQ(Orvex2Settings(nullptr, Orvex2Setting()), 0);
    EXPECT_EQ(Orvex2SettingsJSON(nullptr, R"({"templateCountries": []})"), 0);
    EXPECT_EQ(orvx2PLate(nullptr, {cv::Mat(4, 4, CV_8UC3)}), OX_OBJECTNULL);
    EXPECT_EQ(orvx2AddImage(nullptr, &byte, 1), OX_OBJECTNULL);
    EXPECT_EQ(orvx2inference(nullptr), OX_OBJECTNULL);
    EXPECT_EQ(orvx2SetMemStream(nullptr, 0), OX_OBJECTNULL);
    EXPECT_TRUE(orvx2GetResult(nullptr).empty());
    EXPECT_TRUE(orvx2GetAddResult(nullptr).empty());
    EXPECT_TRUE(orvx2GetResultMem(nullptr).empty());

    Orvex2Object handle = nullptr;
    // Release takes the address of the handle so that it can clear it; a handle that is already
    // null is accepted.
    Orvex2Release(&handle);
    EXPECT_EQ(handle, nullptr);
}

class ConfigInit : public ::testing::Test {
protected:
    Orvex2Object init(const std::string& text) {
        {
            // The inner block ends the life of the stream, so the text is flushed and the file
            // closed before Orvex2Init reads it.
            std::ofstream file(path);
            file << text;
        }
        return Orvex2Init(path.c_str(), &code);
    }
    void TearDown() override { std::remove(path.c_str()); }

    std::string path = orvex2test::testTempPath("init.json");
    int code = 99;
};

TEST_F(ConfigInit, RefusesUnusableConfiguration) {
    // The third text has configuration version 1 instead of 2, and the last is JSON cut off after
    // a comma. All of them must end in the same code.
    const char* texts[] = {
        R"({"versionconfig": 2})",  // no detection model
        R"({"versionconfig": 2, "detectionmodelpath": ""})",
        R"({"versionconfig": 1, "detectionmodelpath": "det.bin"})",
        R"({"versionconfig": 2, "detectionmodelpath": "det.bin",)",
    };
    for (const char* text : texts) {
        ::testing::internal::CaptureStderr();
        // Standard error is captured around the call and dropped, so only the null handle and the
        // code count here.
        EXPECT_EQ(init(text), nullptr) << text;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, OX_CONFIGNOTFOUNDORDAMAGED) << text;
    }
}

TEST_F(ConfigInit, RefusesMissingFile) {
    EXPECT_EQ(Orvex2Init((::testing::TempDir() + "no_such_orvex2.json").c_str(), &code), nullptr);
    EXPECT_EQ(code, OX_CONFIGNOTFOUNDORDAMAGED);
}

TEST_F(ConfigInit, RefusesBatchSizeOtherThanOne) {
    EXPECT_EQ(init(R"({"versionconfig": 2, "detectionmodelpath": "det.bin", "batchSize": 2})"), nullptr);
    EXPECT_EQ(code, OX_NEEDONLYBATCHSIZE1);
}

TEST(ExplicitInit, RefusesBatchSizeOtherThanOne) {
    int code = 99;
    // The test creates none of the named files, so the answer must be the batch size code and not
    // one about loading a network.
    EXPECT_EQ(Orvex2Init2("det.bin", 2, "sym.bin", "cls.bin", "{}", &code), nullptr);
    EXPECT_EQ(code, OX_NEEDONLYBATCHSIZE1);
}

// The exports over an object built directly (the engines are not needed here).
class ObjectExports : public ::testing::Test {
protected:
    ObjectExports() : handle(new Orvex2(DataConfig{})) {}
    ~ObjectExports() override { Orvex2Release(&handle); }

    // The cast holds because the constructor above stored an Orvex2 in the handle.
    Orvex2* object() { return static_cast<Orvex2*>(handle); }

    // Two runs that read "a1" once each: reported when memoryNumberRepeat <= 2.
    void rememberTwoReadings() {
        NumberResult plate;
        plate.strings = {"a1"};
        plate.templates = {"t"};
        plate.zones = {"z"};
        // The outer list is the images of the frame and the inner one the plates of that image.
        // The same plate is added as two frames, which makes two readings.
        object()->addMemoryFrame({{plate}});
        object()->addMemoryFrame({{plate}});
    }

    Orvex2Object handle;
};

TEST_F(ObjectExports, SettingsTextResetsAbsentKeysToDefaults) {
    Orvex2Setting s;
    s.memoryNumberRepeat = 3;
    s.typeResultNumberStr = Orvex2_RESULT_NUMBER_UTF8;
    ASSERT_EQ(Orvex2Settings(handle, s), 1);
    rememberTwoReadings();
    EXPECT_TRUE(orvx2GetResultMem(handle)[0].empty());  // needs 3 readings

    ASSERT_EQ(Orvex2SettingsJSON(handle, R"({"templateCountries": []})"), 1);
    auto mem = orvx2GetResultMem(handle);  // defaults: 2 readings, Latin form
    ASSERT_EQ(mem.size(), 1u);
    ASSERT_EQ(mem[0].size(), 1u);
    // The default form prints the letter a as ? and leaves the digit 1 as it is.
    EXPECT_EQ(mem[0][0].numberString, "?1");
}

TEST_F(ObjectExports, UnreadableSettingsTextKeepsSettings) {
    Orvex2Setting s;
    s.typeResultNumberStr = Orvex2_RESULT_NUMBER_FULL;
    ASSERT_EQ(Orvex2Settings(handle, s), 1);
    rememberTwoReadings();
    ::testing::internal::CaptureStderr();
    // The number 1 is refused as a value for this key, and the FULL form set before must survive
    // the failed call.
    EXPECT_EQ(Orvex2SettingsJSON(handle, R"({"typeResultNumberStr": 1})"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ORVEX2] JSON Orvex2Setting parse unknown error \n");
    // This is the letter code &0411 followed by the plate's own digit 1, not one five-digit code.
    EXPECT_EQ(orvx2GetResultMem(handle)[0][0].numberString, "&04111");
}

TEST_F(ObjectExports, ImageBufferAndRuns) {
    std::vector<unsigned char> bytes;
    cv::imencode(".png", cv::Mat(6, 6, CV_8UC3, cv::Scalar(1, 2, 3)), bytes);
    const unsigned char junk[] = {1, 2, 3, 4};
    EXPECT_EQ(orvx2inference(handle), OX_ADDIMGNOTEQUALBATCH);
    EXPECT_EQ(orvx2AddImage(handle, junk, sizeof(junk)), OX_ADDIMGCANNTDECODE);
    // The bytes are a valid PNG, but a length of 0 is refused like junk. Neither refusal fills the
    // buffer, as the successful add that follows shows.
    EXPECT_EQ(orvx2AddImage(handle, bytes.data(), 0), OX_ADDIMGCANNTDECODE);
    EXPECT_EQ(orvx2AddImage(handle, bytes.data(), bytes.size()), OX_OK);
    EXPECT_EQ(orvx2AddImage(handle, bytes.data(), bytes.size()), OX_ADDIMGBUFFERFULL);
    // the run starts and empties the buffer; its detection stage has no network here
    EXPECT_EQ(orvx2inference(handle), OX_OPENVINOLOADERROR);
    EXPECT_EQ(orvx2inference(handle), OX_ADDIMGNOTEQUALBATCH);

    EXPECT_EQ(orvx2PLate(handle, {}), OX_NOIMAGES);
    // The code also covers an image that has 8 bits per channel but only one channel.
    EXPECT_EQ(orvx2PLate(handle, {cv::Mat(6, 6, CV_8UC1)}), OX_IMAGENOT8U);
    EXPECT_TRUE(orvx2GetResult(handle).empty());
    EXPECT_TRUE(orvx2GetAddResult(handle).empty());
    // the object stays usable after a refused image
    EXPECT_EQ(orvx2AddImage(handle, bytes.data(), bytes.size()), OX_OK);
}

TEST_F(ObjectExports, MemoryStreamNumbers) {
    // Stream numbers run from 0 to 99; the values just outside on both sides are refused.
    EXPECT_EQ(orvx2SetMemStream(handle, 99), OX_OK);
    EXPECT_EQ(orvx2SetMemStream(handle, 100), OX_MEMINDEXWRONGVALUE);
    EXPECT_EQ(orvx2SetMemStream(handle, -1), OX_MEMINDEXWRONGVALUE);
    EXPECT_EQ(orvx2SetMemStream(handle, 0), OX_OK);
}

TEST(Release, FreesAndClears) {
    Orvex2Object handle = new Orvex2(DataConfig{});
    Orvex2Release(&handle);
    EXPECT_EQ(handle, nullptr);
    // Orvex2ReleaseP gets the handle by value, so it can't clear the caller's copy and reports 1
    // instead.
    EXPECT_EQ(Orvex2ReleaseP(new Orvex2(DataConfig{})), 1);
}

}  // namespace
