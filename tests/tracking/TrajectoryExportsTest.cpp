/*
 * Drives the exported tracker functions through a handle, from creation and feeding to line
 * answers, result text and release. The fixture starts its tests with a finished downward
 * trajectory and releases the handle afterwards, so a test body must not release it itself.
 * Processing and release answer 1 or 0, line creation and the JSON result answer a code, and the
 * side query answers -1 when it has nothing to judge.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Orvex2.h"

namespace {

using ORVEX2::OX_OBJECTNULL;
using ORVEX2::OX_OK;
using ORVEX2::OX_OUTJSONBUFFERSMALL;
using ORVEX2::OX_TRAJECTORYNOTPARALLELLINES;

// The lists are filled together because the tracker skips a plate that has a text but no zone.
NumberResult plate(const std::string& text, int x, int y) {
    NumberResult number;
    number.rect = cv::Rect(x, y, 40, 12);
    number.strings = {text};
    number.templates = {"T"};
    number.zones = {"Z"};
    number.confidence = {0.9f};
    return number;
}

// A tracker whose only trajectory went down from above line 1 to below line 2.
class TrajectoryExports : public ::testing::Test {
protected:
    void SetUp() override {
        tracker = Orvex2Trajectory(640, 480, 100000, 100, 1);
        ASSERT_NE(tracker, nullptr);
        // The shared text keeps the plates in one track. They are 12 high and 50 apart, so they do
        // not overlap and stay three points.
        for (int y : {50, 150, 250}) ASSERT_EQ(Orvex2TrajectoryProcess(tracker, {plate("A123BC", 100, y)}, {}), 1);
    }
    void TearDown() override { EXPECT_EQ(Orvex2TrajectoryRelease(tracker), 1); }

    Orvex2TrajectoryObject tracker = nullptr;
};

TEST_F(TrajectoryExports, NullHandles) {
    // The text must survive the call with a null handle, which shows that the buffer is not
    // written.
    char buffer[8] = "keep";
    EXPECT_EQ(Orvex2TrajectoryRelease(nullptr), 0);
    EXPECT_EQ(Orvex2TrajectoryProcess(nullptr, {plate("A123BC", 0, 0)}, {}), 0);
    EXPECT_EQ(Orvex2TrajectoryProcessJSON(nullptr, "", ""), 0);
    EXPECT_TRUE(Orvex2TrajectoryGetResult(nullptr).empty());
    EXPECT_EQ(Orvex2TrajectoryGetResultJSON(nullptr, buffer, sizeof(buffer)), OX_OBJECTNULL);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(Orvex2CreateLineIntersection(nullptr, 0, 100, 640, 100, 0, 200, 640, 200), OX_OBJECTNULL);
    EXPECT_EQ(Orvex2GetLineIntersection(nullptr, 0), -1);
}

TEST_F(TrajectoryExports, ProcessBuildsTrajectories) {
    const std::vector<TrajectoryResult> results = Orvex2TrajectoryGetResult(tracker);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].points.size(), 3u);
    EXPECT_EQ(results[0].strNumber, "A123BC");
    EXPECT_EQ(results[0].ID, 0u);
}

TEST_F(TrajectoryExports, LineAnswers) {
    EXPECT_EQ(Orvex2GetLineIntersection(tracker, 0), -1);  // no lines yet
    // The lines arrive after the last frame, so the side is worked out from the stored points and
    // not while frames are processed.
    ASSERT_EQ(Orvex2CreateLineIntersection(tracker, 0, 100, 640, 100, 0, 200, 640, 200), OX_OK);
    EXPECT_EQ(Orvex2GetLineIntersection(tracker, 0), 1);
    EXPECT_EQ(Orvex2GetLineIntersection(tracker, -1), -1);
    EXPECT_EQ(Orvex2GetLineIntersection(tracker, 1), -1);  // the trajectory count
    // Refused lines replace the accepted ones and answer 0 from then on.
    ASSERT_EQ(Orvex2CreateLineIntersection(tracker, 0, 0, 1000, 200, 0, 100, 1000, 315), OX_TRAJECTORYNOTPARALLELLINES);
    EXPECT_EQ(Orvex2GetLineIntersection(tracker, 0), 0);
}

TEST_F(TrajectoryExports, ResultJsonAndItsBuffer) {
    std::vector<char> large(4096, 'x');
    ASSERT_EQ(Orvex2TrajectoryGetResultJSON(tracker, large.data(), static_cast<int>(large.size())), OX_OK);
    const std::string text = large.data();
    // rfind with position 0 tests for a prefix. The check stops before the time of the point,
    // which comes from the real clock and differs between runs.
    EXPECT_EQ(text.rfind("{\"trajectories\":[{\"points\":[[100,50,1,", 0), 0u) << text;
    EXPECT_NE(text.find("],\"strNumber\":\"A123BC\",\"templateNumber\":\"T\",\"zone\":\"Z\",\"weights\":3,\"ID\":0}]}"),
              std::string::npos)
        << text;

    // The size has to include the terminating zero. One byte less must be refused with the buffer
    // untouched, and the four spare bytes reveal a write past the given size.
    const int exact = static_cast<int>(text.size()) + 1;
    std::vector<char> buffer(exact + 4, 'x');
    EXPECT_EQ(Orvex2TrajectoryGetResultJSON(tracker, buffer.data(), exact - 1), OX_OUTJSONBUFFERSMALL);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(exact + 4, 'x'));
    // A negative size must count as too small and not turn into a huge unsigned one.
    EXPECT_EQ(Orvex2TrajectoryGetResultJSON(tracker, buffer.data(), -1), OX_OUTJSONBUFFERSMALL);
    ASSERT_EQ(Orvex2TrajectoryGetResultJSON(tracker, buffer.data(), exact), OX_OK);
    EXPECT_EQ(std::string(buffer.data()), text);
    EXPECT_EQ(std::string(buffer.begin() + exact, buffer.end()), "xxxx");
}

TEST(TrajectoryExportsEmpty, EmptyTrajectoryListGivesEmptyText) {
    // No frame is processed, so the text is empty and needs one byte for its terminator. This test
    // has no fixture and releases the tracker itself.
    Orvex2TrajectoryObject tracker = Orvex2Trajectory(640, 480, 1000, 100, 0);
    char buffer[2] = {'x', 'x'};
    EXPECT_EQ(Orvex2TrajectoryGetResultJSON(tracker, buffer, 0), OX_OUTJSONBUFFERSMALL);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(Orvex2TrajectoryGetResultJSON(tracker, buffer, 1), OX_OK);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    EXPECT_EQ(Orvex2TrajectoryRelease(tracker), 1);
}

}  // namespace
