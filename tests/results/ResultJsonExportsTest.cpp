/*
 * Checks the exported C calls that copy a result as JSON into a caller's buffer: which return code
 * comes back and which bytes of the buffer change. The first fixture works on a library object
 * without networks and fills its memory stream by hand, so buffer rules and memory texts are
 * tested without recognition. The second loads the shipped networks and looks at the texts that a
 * real run leaves behind. Buffers are filled with 'x' beforehand, so an unwanted write shows up as
 * a changed byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "Orvex2.h"
#include "Orvex2.hpp"

namespace {

using ORVEX2::OX_OBJECTNULL;
using ORVEX2::OX_OK;
using ORVEX2::OX_OUTJSONBUFFERSMALL;

using JsonExport = int (*)(Orvex2Object, char*, int);
// The loops over this table hold the three exports to one buffer contract, so an expectation
// inside them must be true for plates, objects and memory alike.
const JsonExport kExports[] = {orvx2GetResultJSON, orvx2GetAddResultJSON, orvx2GetResultMemJSON};

// The four lists run in parallel, one entry per reading. The prefixes keep the fields apart:
// "A123BC77" gets template "tA123BC77" and zone "zA123BC77", so swapped fields would show in the
// text.
NumberResult plate(const std::string& text) {
    NumberResult number;
    number.strings = {text};
    number.templates = {"t" + text};
    number.zones = {"z" + text};
    number.confidence = {0.9f};
    return number;
}

// A library object without networks: no run succeeds, so its plate and object
// results stay empty, while its memory stream can be filled directly.
class ResultJsonExports : public ::testing::Test {
protected:
    // Must stay declared before the handle, which takes its address; members are initialised in
    // declaration order.
    ORVEX2::Orvex2 library{ORVEX2::DataConfig{}};
    Orvex2Object handle = &library;
};

TEST_F(ResultJsonExports, NullHandleLeavesBufferUntouched) {
    for (JsonExport write : kExports) {
        char buffer[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(write(nullptr, buffer, sizeof(buffer)), OX_OBJECTNULL);
        EXPECT_EQ(std::string(buffer, 4), "xxxx");
    }
}

TEST_F(ResultJsonExports, EmptyResultsGiveEmptyText) {
    for (JsonExport write : kExports) {
        char buffer[2] = {'x', 'x'};
        // Even an empty text needs one byte for its closing zero, so sizes 0 and -1 are refused
        // and the buffer keeps its 'x'.
        EXPECT_EQ(write(handle, buffer, 0), OX_OUTJSONBUFFERSMALL);
        EXPECT_EQ(write(handle, buffer, -1), OX_OUTJSONBUFFERSMALL);
        EXPECT_EQ(buffer[0], 'x');
        // One byte is exactly enough for the empty text: the zero goes into buffer[0] and
        // buffer[1] must stay as it was.
        EXPECT_EQ(write(handle, buffer, 1), OX_OK);
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(buffer[1], 'x');
    }
}

TEST_F(ResultJsonExports, NullBufferIsRefusedWhateverTheSize) {
    // The same plate has to come in two frames, since a plate seen in a single frame does not
    // appear in the memory text.
    library.addMemoryFrame({{plate("A123BC77")}});
    library.addMemoryFrame({{plate("A123BC77")}});  // a memory text to write
    Orvex2TrajectoryObject tracker = Orvex2Trajectory(640, 480, 1000, 10, 0);
    for (int size : {0, 1, 10000}) {
        for (JsonExport write : kExports) EXPECT_EQ(write(handle, nullptr, size), OX_OUTJSONBUFFERSMALL) << size;
        EXPECT_EQ(Orvex2TrajectoryGetResultJSON(tracker, nullptr, size), OX_OUTJSONBUFFERSMALL) << size;
    }
    Orvex2TrajectoryRelease(tracker);
}

TEST_F(ResultJsonExports, MemoryTextOfRepeatedReadings) {
    library.addMemoryFrame({{plate("A123BC77")}});
    library.addMemoryFrame({{plate("A123BC77"), plate("X999XX99")}});
    // X999XX99 occurs in just one of the two frames and is therefore left out.
    const std::string expected =
        "{\"numbers\":[[{\"string\":\"A123BC77\",\"template\":\"tA123BC77\",\"zone\":\"zA123BC77\"}]]}";
    // Text length plus the zero byte. The two further bytes in the buffer reveal a write past the
    // given size.
    const int exact = static_cast<int>(expected.size()) + 1;
    std::vector<char> buffer(exact + 2, 'x');
    EXPECT_EQ(orvx2GetResultMemJSON(handle, buffer.data(), exact - 1), OX_OUTJSONBUFFERSMALL);
    // A refused copy must not leave a cut-off text behind, so the whole buffer is compared.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(exact + 2, 'x'));
    ASSERT_EQ(orvx2GetResultMemJSON(handle, buffer.data(), exact), OX_OK);
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(std::string(buffer.begin() + exact, buffer.end()), "xx");
}

TEST_F(ResultJsonExports, MemoryWithoutRepeatsGivesOneEmptyImage) {
    library.addMemoryFrame({{plate("A123BC77")}});
    library.addMemoryFrame({{plate("X999XX99")}});
    char buffer[64];
    ASSERT_EQ(orvx2GetResultMemJSON(handle, buffer, sizeof(buffer)), OX_OK);
    EXPECT_STREQ(buffer, "{\"numbers\":[[]]}");
}

// A library object over the shipped networks and templates, and the texts its
// last run leaves. What is checked holds for any working network: the bundled
// sample holds a plate it reads.
class ShippedNetworkRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string data = std::string(ORVEX2_SOURCE_DIR) + "/data/";
        std::stringstream templates;
        templates << std::ifstream(data + "platetemplates.json").rdbuf();
        int code = -1;
        handle = Orvex2Init2((data + "models/detectionsmall.model").c_str(), 1,
                             (data + "models/symbolsmodel.model").c_str(),
                             (data + "models/classification.model").c_str(), templates.str().c_str(), &code);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // handle without checking it.
        ASSERT_EQ(code, OX_OK);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override { Orvex2Release(&handle); }

    std::string text(JsonExport write) const {
        std::vector<char> buffer(1 << 16, 'x');
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_EQ(write(handle, buffer.data(), static_cast<int>(buffer.size())), OX_OK);
        return buffer.data();
    }

    static cv::Mat sample() { return cv::imread(std::string(ORVEX2_SOURCE_DIR) + "/samples/image2.jpg"); }

    Orvex2Object handle = nullptr;
};

TEST_F(ShippedNetworkRun, NoPlateGivesAnEmptyPlateTextAndOneEmptyObjectImage) {
    // An evenly grey picture in three channels is valid input, so the run succeeds and merely
    // finds nothing.
    ASSERT_EQ(orvx2PLate(handle, {cv::Mat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128))}), OX_OK);
    EXPECT_EQ(text(orvx2GetResultJSON), "");
    EXPECT_EQ(text(orvx2GetAddResultJSON), "{\"images\":[[]]}");
}

TEST_F(ShippedNetworkRun, FailedRunLeavesBothTextsEmpty) {
    // The successful run comes first so that there is a text to lose; otherwise the empty texts
    // after the failed run would prove nothing.
    ASSERT_EQ(orvx2PLate(handle, {sample()}), OX_OK);
    ASSERT_EQ(text(orvx2GetResultJSON).rfind("{\"images\":[[{\"x\":", 0), 0u) << "the sample's plate";
    // One channel instead of three makes the run fail with its own code.
    EXPECT_EQ(orvx2PLate(handle, {cv::Mat(480, 640, CV_8UC1, cv::Scalar(128))}), ORVEX2::OX_IMAGENOT8U);
    EXPECT_EQ(text(orvx2GetResultJSON), "");
    EXPECT_EQ(text(orvx2GetAddResultJSON), "");
}

TEST_F(ShippedNetworkRun, PlateWithoutAKeptTextGivesOneEmptyImage) {
    Orvex2Setting settings;
    settings.minSymbolsPlate = settings.maxSymbolsPlate;  // longer than the sample's text
    ASSERT_EQ(Orvex2Settings(handle, settings), 1);
    ASSERT_EQ(orvx2PLate(handle, {sample()}), OX_OK);
    // A plate was found but its text was dropped, which gives one empty image here, whereas a
    // picture without a plate gives an empty text.
    EXPECT_EQ(text(orvx2GetResultJSON), "{\"images\":[[]]}");
}

}  // namespace
