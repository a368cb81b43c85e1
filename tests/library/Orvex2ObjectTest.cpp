/*
 * Drives the library object directly with no network loaded. Plate readings go in through
 * addMemoryFrame as if runs had produced them, and getResultMem is checked for the texts it
 * reports, their order and their form. The text form applies when results are asked for, so it
 * also changes readings already stored, while the frame limit applies when a frame is added. The
 * remaining tests cover stream selection, the image buffer and the codes for refused images and
 * batch sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "Orvex2.hpp"

using ORVEX2::Orvex2;
using Frame = Orvex2::MemoryFrame;

namespace {

// One plate read with the given candidate texts; template and zone name the
// first text so the reported first occurrence can be checked.
NumberResult plate(std::vector<std::string> strings, const std::string& tag = "") {
    NumberResult r;
    // The lists stay parallel to strings: entry i of templates, zones and confidence belongs to
    // text i.
    for (const std::string& s : strings) {
        r.templates.push_back("tmpl" + s + tag);
        r.zones.push_back("zone" + s + tag);
        r.confidence.push_back(0.9f);
    }
    // Moved only now, because the loop above still reads the texts.
    r.strings = std::move(strings);
    return r;
}

// Makes a frame of one image holding all the plates. Frame{} is different: it has no image list at
// all.
Frame frameOf(std::vector<NumberResult> plates) { return Frame{std::move(plates)}; }

// Flattens the lists of all images, so it can't tell no image list from an empty one; tests that
// care look at the result itself.
std::vector<std::string> texts(const std::vector<std::vector<NumberResultMem>>& mem) {
    std::vector<std::string> out;
    for (const auto& image : mem)
        for (const NumberResultMem& m : image) out.push_back(m.numberString);
    return out;
}

std::vector<unsigned char> encodedImage(const std::string& ext = ".png") {
    std::vector<unsigned char> bytes;
    cv::imencode(ext, cv::Mat(8, 8, CV_8UC3, cv::Scalar(10, 20, 30)), bytes);
    return bytes;
}

class LibraryObject : public ::testing::Test {
protected:
    LibraryObject() : object(ORVEX2::DataConfig{}) {
        Orvex2Setting s;
        // The tests count on these numbers: a text is reported from its second reading on, and a
        // stream holds four frames.
        s.memoryNumberRepeat = 2;
        s.memoryNumberFrames = 4;
        object.setSettings(s);
    }

    void withSetting(void (*change)(Orvex2Setting&)) {
        // Starts from a default Orvex2Setting, not from the fixture's values, so whatever change
        // leaves alone goes back to its default.
        Orvex2Setting s;
        change(s);
        object.setSettings(s);
    }

    Orvex2 object;
};

TEST_F(LibraryObject, MemoryIsEmptyWithoutFrames) {
    EXPECT_TRUE(object.getResultMem().empty());
    object.addMemoryFrame(Frame{});  // a run that cut out no plate
    EXPECT_TRUE(object.getResultMem().empty());
}

TEST_F(LibraryObject, ReportsTextReadTwiceWithItsFirstOccurrence) {
    object.addMemoryFrame(frameOf({plate({"A123BC77"}, "first")}));
    // Another text in between shows that the two readings need not be in neighbouring frames.
    object.addMemoryFrame(frameOf({plate({"X999XX99"})}));
    object.addMemoryFrame(frameOf({plate({"A123BC77"}, "second")}));
    auto mem = object.getResultMem();
    ASSERT_EQ(mem.size(), 1u);
    ASSERT_EQ(mem[0].size(), 1u);
    EXPECT_EQ(mem[0][0].numberString, "A123BC77");
    EXPECT_EQ(mem[0][0].numberTemplate, "tmplA123BC77first");
    EXPECT_EQ(mem[0][0].numberZone, "zoneA123BC77first");
}

TEST_F(LibraryObject, SecondReadingCountsForKnownTextOnly) {
    object.addMemoryFrame(frameOf({plate({"Y"})}));
    // Y is known from the first frame, so its place as second candidate brings it to two readings.
    // X is new here and stays at one.
    object.addMemoryFrame(frameOf({plate({"X", "Y"})}));
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"Y"});

    // a text seen only as a second reading is never created
    Orvex2 other{ORVEX2::DataConfig{}};
    other.addMemoryFrame(frameOf({plate({"X", "Z"})}));
    other.addMemoryFrame(frameOf({plate({"W", "Z"})}));
    auto mem = other.getResultMem();
    // The frames do hold an image, so one list comes back and it is empty; with no such frame
    // there would be no list.
    ASSERT_EQ(mem.size(), 1u);
    EXPECT_TRUE(mem[0].empty());
}

TEST_F(LibraryObject, FramesWithoutListsNeitherCountNorHide) {
    object.addMemoryFrame(Frame{});
    object.addMemoryFrame(frameOf({plate({"A1"})}));
    object.addMemoryFrame(Frame{});
    // The readings of A1 add up to two across the empty frames. NumberResult{} has no candidate
    // texts and must add nothing.
    object.addMemoryFrame(frameOf({plate({"A1"}), plate({""}), NumberResult{}}));
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"A1"});
}

TEST_F(LibraryObject, ReportsTextsInOrderFirstSeen) {
    object.addMemoryFrame(frameOf({plate({"B2"}), plate({"A1"})}));
    object.addMemoryFrame(frameOf({plate({"A1"}), plate({"B2"}), plate({"C3"})}));
    // A1 comes first in the second frame and so reaches two readings before B2, but the order
    // follows the first sighting. C3 was read once and is left out.
    EXPECT_EQ(texts(object.getResultMem()), (std::vector<std::string>{"B2", "A1"}));
}

TEST_F(LibraryObject, ConvertsWithTheCurrentTextForm) {
    object.addMemoryFrame(frameOf({plate({"a12b"})}));
    object.addMemoryFrame(frameOf({plate({"a12b"})}));
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"?12?"});
    withSetting([](Orvex2Setting& s) { s.typeResultNumberStr = Orvex2_RESULT_NUMBER_UTF8; });
    // The literal is split because a hex escape takes all hex digits after it: \x91 followed
    // directly by 12 would be read as one number. D0 91 is the UTF-8 form of U+0411, the code that
    // the FULL form below spells as &0411.
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"\xD0\x91"
                                                                     "12\xD0\x93"});
    withSetting([](Orvex2Setting& s) { s.typeResultNumberStr = Orvex2_RESULT_NUMBER_FULL; });
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"&041112&0413"});
}

TEST_F(LibraryObject, StreamKeepsTheLastFramesOnly) {
    object.addMemoryFrame(frameOf({plate({"OLD"})}));
    object.addMemoryFrame(frameOf({plate({"OLD"})}));
    // The three texts differ (NEW0, NEW1, NEW2), so none reaches two readings, and the OLD frame
    // that remains counts only once.
    for (int i = 0; i < 3; ++i) object.addMemoryFrame(frameOf({plate({"NEW" + std::to_string(i)})}));
    // five frames with a limit of four: the first OLD frame has left
    EXPECT_TRUE(texts(object.getResultMem()).empty());
}

TEST_F(LibraryObject, LoweredFrameCountShrinksStreamOneFramePerRun) {
    object.addMemoryFrame(frameOf({plate({"A1"})}));
    object.addMemoryFrame(frameOf({plate({"A1"})}));
    object.addMemoryFrame(frameOf({plate({"B2"})}));
    object.addMemoryFrame(frameOf({plate({"B2"})}));
    // The new limit removes nothing by itself. Each added frame then pushes out two old ones until
    // the limit is met: A1 A1 B2 B2 becomes B2 B2 C3, and after that C3 C3.
    withSetting([](Orvex2Setting& s) { s.memoryNumberFrames = 2; });
    object.addMemoryFrame(frameOf({plate({"C3"})}));  // 3 frames: A1 B2 B2 ... C3
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"B2"});
    object.addMemoryFrame(frameOf({plate({"C3"})}));  // 2 frames: C3 C3
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"C3"});
}

TEST_F(LibraryObject, ZeroOrNegativeFrameCountKeepsNothing) {
    for (int frames : {0, -3}) {
        Orvex2Setting s;
        s.memoryNumberFrames = frames;
        // With one reading enough, a single kept frame would be reported, so an empty result
        // proves that nothing was stored.
        s.memoryNumberRepeat = 1;
        object.setSettings(s);
        object.addMemoryFrame(frameOf({plate({"A1"})}));
        object.addMemoryFrame(frameOf({plate({"A1"})}));
        EXPECT_TRUE(object.getResultMem().empty()) << frames;
    }
}

TEST_F(LibraryObject, StreamsAreSeparateAndKeptWhenSwitching) {
    object.addMemoryFrame(frameOf({plate({"ZERO"})}));
    object.addMemoryFrame(frameOf({plate({"ZERO"})}));
    ASSERT_EQ(object.setMemStream(5), ORVEX2::OX_OK);
    EXPECT_TRUE(object.getResultMem().empty());
    object.addMemoryFrame(frameOf({plate({"FIVE"})}));
    object.addMemoryFrame(frameOf({plate({"FIVE"})}));
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"FIVE"});
    // Stream 0 is the one in use before any selection, so its frames from the start of the test
    // must still be there.
    ASSERT_EQ(object.setMemStream(0), ORVEX2::OX_OK);
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"ZERO"});
}

TEST_F(LibraryObject, StreamNumberOutsideRangeKeepsSelection) {
    ASSERT_EQ(object.setMemStream(99), ORVEX2::OX_OK);
    object.addMemoryFrame(frameOf({plate({"S99"})}));
    object.addMemoryFrame(frameOf({plate({"S99"})}));
    // A refused number must leave stream 99 selected; falling back to stream 0 would lose S99 in
    // the check below.
    for (int bad : {100, -1}) EXPECT_EQ(object.setMemStream(bad), ORVEX2::OX_MEMINDEXWRONGVALUE) << bad;
    EXPECT_EQ(texts(object.getResultMem()), std::vector<std::string>{"S99"});
}

TEST_F(LibraryObject, ImageBufferHoldsOneImage) {
    std::vector<unsigned char> bytes = encodedImage();
    EXPECT_EQ(object.addImage(bytes.data(), bytes.size()), ORVEX2::OX_OK);
    EXPECT_EQ(object.addImage(bytes.data(), bytes.size()), ORVEX2::OX_ADDIMGBUFFERFULL);
    // the run starts and empties the buffer; its detection stage has no network here
    EXPECT_EQ(object.inference(), ORVEX2::OX_OPENVINOLOADERROR);
    // The failed run has used up its image all the same, so the image must be added again before
    // another run.
    EXPECT_EQ(object.inference(), ORVEX2::OX_ADDIMGNOTEQUALBATCH);
    EXPECT_EQ(object.addImage(bytes.data(), bytes.size()), ORVEX2::OX_OK);
}

TEST_F(LibraryObject, UndecodableBytesLeaveBufferEmpty) {
    std::vector<unsigned char> jpeg = encodedImage(".jpg");
    // Twenty bytes keep the JPEG signature but no picture data, so this fails later in decoding
    // than the garbage does.
    std::vector<unsigned char> truncated(jpeg.begin(), jpeg.begin() + 20);
    const std::vector<unsigned char> garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    for (const auto& bytes : {garbage, truncated}) {
        EXPECT_EQ(object.addImage(bytes.data(), bytes.size()), ORVEX2::OX_ADDIMGCANNTDECODE);
    }
    EXPECT_EQ(object.addImage(garbage.data(), 0), ORVEX2::OX_ADDIMGCANNTDECODE);
    // None of the refused images was stored, so a run still finds the buffer empty.
    EXPECT_EQ(object.inference(), ORVEX2::OX_ADDIMGNOTEQUALBATCH);
}

TEST_F(LibraryObject, RunChecksItsImages) {
    EXPECT_EQ(object.process({}), ORVEX2::OX_NOIMAGES);
    // One code covers several mismatches: 8 bits with a single channel, an empty image, and three
    // channels of 16 bits.
    EXPECT_EQ(object.process({cv::Mat(8, 8, CV_8UC1)}), ORVEX2::OX_IMAGENOT8U);
    EXPECT_EQ(object.process({cv::Mat()}), ORVEX2::OX_IMAGENOT8U);
    EXPECT_EQ(object.process({cv::Mat(8, 8, CV_16UC3)}), ORVEX2::OX_IMAGENOT8U);
    EXPECT_TRUE(object.getResults().empty());
    EXPECT_TRUE(object.getAddResults().empty());
}

TEST(LibraryObjectStatus, RefusesBatchSizeOtherThanOne) {
    for (int batch : {0, 2, -1}) {
        ORVEX2::DataConfig config;
        config.batchSize = batch;
        Orvex2 object(config);
        // A constructor can't return a code, so the object is still created and the refusal has to
        // be read from getStatus.
        EXPECT_EQ(object.getStatus(), ORVEX2::OX_NEEDONLYBATCHSIZE1) << batch;
    }
}

}  // namespace
