/*
 * Checks the decoding chain of an anchor-free detector on hand-made outputs: the grid of priors,
 * the fast exponential and softmax, the step from bin logits to a clipped box, the score threshold
 * and the suppression of overlapping boxes. The outputs give all bins the same logit, so each side
 * of a box lies 3.5 strides from its centre and the expected edges can be worked out by hand.
 */
#include "detection/AnchorFreeDecoder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ORVEX2;

namespace {

// One prior's 33 output values: class score, then all 32 bin logits set to bin.
std::vector<float> priorValues(float score, float bin = 0.0f) {
    std::vector<float> values(kAnchorFreeValuesPerPrior, bin);
    values[0] = score;
    return values;
}

}  // namespace

TEST(AnchorFreeDecoder, BuildsPriorsStrideByStrideRowByRow) {
    std::vector<CenterPrior> priors;
    buildCenterPriors(320, 320, {8, 16, 32}, priors);
    // 40 x 40 cells of stride 8, 20 x 20 of stride 16 and 10 x 10 of stride 32 give 1600 + 400 +
    // 100. Indexes 1600 and 2000 are therefore the first cells of the later strides.
    ASSERT_EQ(priors.size(), 2100u);
    EXPECT_EQ(priors[0].stride, 8);
    EXPECT_EQ(priors[1].x, 1);
    EXPECT_EQ(priors[40].y, 1);
    EXPECT_EQ(priors[1600].stride, 16);
    EXPECT_EQ(priors[2000].stride, 32);
    EXPECT_EQ(priors.back().x, 9);
    EXPECT_EQ(priors.back().y, 9);

    std::vector<CenterPrior> narrow;
    // 100 / 32 is 3.125 and must round up to 4 columns. The last x of 3 also shows that the height
    // is passed before the width.
    buildCenterPriors(32, 100, {32}, narrow);
    ASSERT_EQ(narrow.size(), 4u);
    EXPECT_EQ(narrow.back().x, 3);
}

TEST(AnchorFreeDecoder, FastExpKeepsTheBitArithmetic) {
    // The exact values would be 1, 0.36788 and 2.71828; the test pins the approximation's own
    // error, so a switch to std::exp fails here.
    EXPECT_FLOAT_EQ(fastExp(0.0f), 0.96745300f);
    EXPECT_NEAR(fastExp(-1.0f), 0.37305f, 1e-5);
    EXPECT_NEAR(fastExp(1.0f), 2.75520f, 1e-5);
    EXPECT_EQ(fastExp(-100.0f), 0.0f);  // below the approximation's range
}

TEST(AnchorFreeDecoder, SoftmaxOfOneValueIsOne) {
    const float src[1] = {-3.0f};
    float dst[1] = {0.0f};
    EXPECT_EQ(softmax(src, dst, 1), 0);
    // Softmax divides by the sum, so a lone value gives 1 whatever its size and whatever error the
    // exponential has.
    EXPECT_FLOAT_EQ(dst[0], 1.0f);
}

TEST(AnchorFreeDecoder, EqualBinsGiveThreeAndAHalfStrides) {
    const std::vector<float> values = priorValues(0.9f);
    // Eight equal bins average (0 + ... + 7) / 8 = 3.5, times stride 16 is 56. The centre is
    // column 5 * 16 = 80 and row 4 * 16 = 64, without a half-cell shift. The pointer skips the
    // class score.
    const BoxInfo box = distributionToBox(values.data() + 1, 0, 5, 4, 16, 0.9f, {320, 320});
    EXPECT_FLOAT_EQ(box.x1, 80.0f - 56.0f);
    EXPECT_FLOAT_EQ(box.y1, 64.0f - 56.0f);
    EXPECT_FLOAT_EQ(box.x2, 80.0f + 56.0f);
    EXPECT_FLOAT_EQ(box.y2, 64.0f + 56.0f);
    EXPECT_FLOAT_EQ(box.score, 0.9f);
}

// At stride 32 each side reaches 112 from the centre (0, 64), so all four edges leave the input.
// Unequal height and width reveal swapped limits, and the limits are 100 and 60 themselves, not
// one less.
TEST(AnchorFreeDecoder, ClipsToTheInput) {
    const std::vector<float> values = priorValues(0.9f);
    // Column 0 has no room on the left; the right and bottom edges pass a
    // 60 x 100 (height x width) input.
    const BoxInfo box = distributionToBox(values.data() + 1, 0, 0, 2, 32, 0.9f, {60, 100});
    EXPECT_FLOAT_EQ(box.x1, 0.0f);    // 0 - 112
    EXPECT_FLOAT_EQ(box.y1, 0.0f);    // 64 - 112
    EXPECT_FLOAT_EQ(box.x2, 100.0f);  // 0 + 112
    EXPECT_FLOAT_EQ(box.y2, 60.0f);   // 64 + 112
}

TEST(AnchorFreeDecoder, DecodesOnlyScoresAboveTheThreshold) {
    std::vector<CenterPrior> priors;
    buildCenterPriors(32, 96, {32}, priors);  // three priors
    std::vector<float> output;
    for (float score : {0.5f, 0.51f, 0.0f}) {
        const std::vector<float> values = priorValues(score);
        output.insert(output.end(), values.begin(), values.end());
    }
    std::vector<std::vector<BoxInfo>> results(1);
    decodeCenterPriors(output.data(), output.size(), priors, results, {32, 96}, 0.5f);
    ASSERT_EQ(results[0].size(), 1u);
    EXPECT_FLOAT_EQ(results[0][0].score, 0.51f);

    // An output shorter than the prior list is read only as far as it goes.
    std::vector<std::vector<BoxInfo>> shortResults(1);
    // 33 values are exactly one prior. At threshold 0.1 the second prior's 0.51 would pass too, so
    // a count of 1 proves that reading stopped.
    decodeCenterPriors(output.data(), 33, priors, shortResults, {32, 96}, 0.1f);
    EXPECT_EQ(shortResults[0].size(), 1u);
}

TEST(AnchorFreeDecoder, NmsSortsAndCountsPixelsInclusively) {
    struct Case {
        const char* name;
        BoxInfo second;
        float threshold;
        size_t kept;
    };
    // Corners are inclusive, so this box covers 10 x 10 = 100 pixels. Identical boxes have ratio 1
    // and are dropped at threshold 1, so equality suppresses. Sharing column 9 gives 10 / (100 +
    // 100 - 10) = 0.053, just above 0.05.
    const BoxInfo first{0, 0, 9, 9, 0.5f, 0};
    const std::vector<Case> cases = {
        {"identical boxes, threshold 1", {0, 0, 9, 9, 0.9f, 0}, 1.0f, 1},
        {"sharing the edge column 9 overlaps", {9, 0, 18, 9, 0.9f, 0}, 0.05f, 1},
        {"one column apart does not overlap", {10, 0, 19, 9, 0.9f, 0}, 0.0001f, 2},
    };
    for (const Case& c : cases) {
        // The weaker box goes in first, so finding 0.9 at the front shows that the function sorts
        // by itself.
        std::vector<BoxInfo> boxes = {first, c.second};
        nmsBoxInfos(boxes, c.threshold);
        ASSERT_EQ(boxes.size(), c.kept) << c.name;
        EXPECT_FLOAT_EQ(boxes[0].score, 0.9f) << c.name;
    }
}
