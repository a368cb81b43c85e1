#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "detection/DetectionDecoder.h"

namespace ORVEX2 {
namespace {

// A 32 x 32 network input: 16 cells of stride 8, 4 of stride 16, 1 of stride 32.
constexpr int inputSide = 32;
constexpr int classes = 4;
constexpr size_t rowLength = classes + 5;

struct Cell {
    size_t index;
    float offsetX;
    float offsetY;
    float objectness;
    std::vector<float> scores;  // one per class
};

// Output rows for the given cells; every other row is zero. Sizes are log 0, so a
// box is one cell (8 pixels for stride 8) large.
std::vector<float> outputRows(const std::vector<Cell>& cells) {
    std::vector<float> data(gridCellCount(inputSide, inputSide) * rowLength, 0.0f);
    for (const Cell& cell : cells) {
        float* row = data.data() + cell.index * rowLength;
        row[0] = cell.offsetX;
        row[1] = cell.offsetY;
        row[4] = cell.objectness;
        std::copy(cell.scores.begin(), cell.scores.end(), row + 5);
    }
    return data;
}

std::vector<DetectedObject> decode(const std::vector<Cell>& cells, float threshold, int sourceWidth = inputSide,
                                   int sourceHeight = inputSide) {
    const std::vector<float> data = outputRows(cells);
    std::vector<DetectedObject> out(3);  // stale content must go
    decodeOutputs(data.data(), out, sourceWidth, sourceHeight, inputSide, inputSide, threshold, classes);
    return out;
}

TEST(DetectionDecoderTest, GridCellsComeStrideByStrideRowByRow) {
    std::vector<GridAndStride> grids;
    buildGridStrides({8, 16, 32}, grids, 32, 64);
    ASSERT_EQ(grids.size(), 32u + 8u + 2u);
    EXPECT_EQ(grids.size(), gridCellCount(32, 64));
    const std::vector<std::pair<size_t, std::array<int, 3>>> expected = {
        {0, {0, 0, 8}}, {1, {1, 0, 8}}, {8, {0, 1, 8}}, {31, {7, 3, 8}}, {32, {0, 0, 16}}, {41, {1, 0, 32}}};
    for (const auto& [i, cell] : expected) {
        EXPECT_EQ(grids[i].gridX, cell[0]) << i;
        EXPECT_EQ(grids[i].gridY, cell[1]) << i;
        EXPECT_EQ(grids[i].stride, cell[2]) << i;
    }
}

TEST(DetectionDecoderTest, KeepsOnlyScoresAboveThresholdBestFirst) {
    // Cells 0, 2, 8 and 10 of stride 8 (4 per row) do not touch each other.
    const auto out = decode({{0, 0.5f, 0.5f, 1.0f, {0.5f, 0, 0, 0}},
                             {2, 0.5f, 0.5f, 1.0f, {0, 0.51f, 0, 0}},
                             {8, 0.5f, 0.5f, 0.5f, {0, 0, 0, 1.8f}},
                             {10, 0.5f, 0.5f, 1.0f, {0, 0, 0.49f, 0}}},
                            0.5f);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].prob, 0.9f);
    EXPECT_EQ(out[0].label, 3);
    EXPECT_EQ(out[0].rect, cv::Rect(0, 16, 8, 8));
    EXPECT_FLOAT_EQ(out[1].prob, 0.51f);
    EXPECT_EQ(out[1].label, 1);
    EXPECT_EQ(out[1].rect, cv::Rect(16, 0, 8, 8));
}

TEST(DetectionDecoderTest, NothingAboveThresholdEmptiesTheList) {
    EXPECT_TRUE(decode({{0, 0, 0, 1.0f, {0.2f, 0.2f, 0.2f, 0.2f}}}, 0.2f).empty());
}

TEST(DetectionDecoderTest, TwoClassesOfOneCellKeepTheBetterOne) {
    const auto out = decode({{5, 0.5f, 0.5f, 1.0f, {0, 0.6f, 0, 0.9f}}}, 0.1f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].label, 3);
    EXPECT_FLOAT_EQ(out[0].prob, 0.9f);
}

TEST(DetectionDecoderTest, SuppressionDropsOnlyOverlapsAboveRatio) {
    // The first box has area 20; the second overlaps it by its whole area.
    struct Case {
        cv::Rect_<float> second;
        bool survives;
    };
    const Case cases[] = {
        {{1, 0, 9, 1}, true},    // 9 / (20 + 9 - 9) = 0.45 exactly
        {{0, 0, 10, 1}, false},  // 10 / 20 = 0.5
        {{10, 0, 5, 5}, true},   // touches only
    };
    for (const Case& c : cases) {
        std::vector<int> picked = {7};  // stale content must go
        nonMaxSuppression({{{0, 0, 10, 2}, 0, 0.9f}, {c.second, 1, 0.8f}}, picked, 0.45f);
        EXPECT_EQ(picked, c.survives ? std::vector<int>({0, 1}) : std::vector<int>({0})) << c.second;
    }
}

TEST(DetectionDecoderTest, EveryKeptBoxCanSuppress) {
    // The third box overlaps only the second kept box.
    std::vector<int> picked;
    nonMaxSuppression({{{0, 0, 10, 10}, 0, 0.9f}, {{20, 0, 10, 10}, 0, 0.8f}, {{21, 0, 10, 10}, 0, 0.7f}}, picked,
                      0.45f);
    EXPECT_EQ(picked, std::vector<int>({0, 1}));
}

TEST(DetectionDecoderTest, SortsByScoreDescending) {
    std::vector<Object> proposals;
    for (float p : {0.3f, 0.9f, 0.1f, 0.5f, 0.9f, 0.7f, 0.2f}) {
        proposals.push_back({{0, 0, 1, 1}, 0, p});
    }
    sortByProb(proposals);
    for (size_t i = 1; i < proposals.size(); ++i) {
        EXPECT_GE(proposals[i - 1].prob, proposals[i].prob) << i;
    }
    std::vector<Object> none;
    sortByProb(none);
    EXPECT_TRUE(none.empty());
}

TEST(DetectionDecoderTest, RoundsHalfToEvenThenScalesInIntegers) {
    // Cell 1 is column 1 of stride 8; its box is 8 wide: x0 = (offset + 1) * 8 - 4.
    struct Case {
        float offsetX;
        float offsetY;
        int sourceWidth;
        int sourceHeight;
        cv::Rect expected;
    };
    const Case cases[] = {
        {0.8125f, 0.5f, 96, 32, {30, 0, 24, 8}},   // x 10.5 rounds to 10, then * 96 / 32
        {0.9375f, 0.5f, 96, 32, {36, 0, 24, 8}},   // x 11.5 rounds to 12
        {0.5f, 0.625f, 32, 54, {8, 1, 8, 13}},     // y 1 * 54 / 32 = 1.69 and h 8 * 54 / 32 = 13.5 truncate
        {-0.875f, 0.5f, 100, 32, {-9, 0, 25, 8}},  // x -3 * 100 / 32 = -9.4 truncates toward zero
    };
    for (const Case& c : cases) {
        const auto out = decode({{1, c.offsetX, c.offsetY, 1.0f, {0.9f, 0, 0, 0}}}, 0.1f, c.sourceWidth,
                                c.sourceHeight);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].rect, c.expected) << c.offsetX << " " << c.offsetY;
    }
}

TEST(DetectionDecoderTest, BoxesOfABrokenNetworkAreHeldOrDropped) {
    // Cell 1 with huge offsets, cell 2 with an infinite size, cell 3 with a NaN offset.
    std::vector<float> data = outputRows({{1, 3e9f, -3e9f, 1.0f, {0.9f, 0, 0, 0}},
                                          {2, 0.5f, 0.5f, 1.0f, {0.8f, 0, 0, 0}},
                                          {3, std::nanf(""), 0.5f, 1.0f, {0.7f, 0, 0, 0}}});
    data[2 * rowLength + 2] = 1000.0f;  // exp overflows
    std::vector<DetectedObject> out;
    decodeOutputs(data.data(), out, 64, 64, inputSide, inputSide, 0.1f, classes);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rect.x, std::numeric_limits<int>::max());
    EXPECT_EQ(out[0].rect.y, std::numeric_limits<int>::min());
    EXPECT_EQ(out[0].rect.width, 16);
}

}  // namespace
}  // namespace ORVEX2
