// The symbol detector's steps after the network: clipping, text lines, overlap
// removal, brightness test and the per-crop records. The boxes are handed to
// processPlate as the network would give them, in canvas pixels.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Orvex2Errors.h"
#include "SymbolTestSupport.h"
#include "symbols/Orvex2DetectSymbols.h"

using namespace ORVEX2;
using namespace ORVEX2::test;

namespace {

class SymbolSteps : public ::testing::Test {
protected:
    DetectSymbols detector{unloadedConfig()};

    // The crop's vertical offset on the canvas.
    int padFor(const cv::Mat& crop) const { return (detector.getInputHeight() - crop.rows) / 2; }

    // Runs processPlate on one crop with boxes given in crop pixels (moved to
    // canvas pixels here) and returns the crop's record.
    DetectedSymbols process(const cv::Mat& crop, std::vector<SymbolCand> symbols, std::vector<BlockCand> blocks = {},
                            std::vector<FeatureInPlate> features = {}) {
        detector.detect({{crop}});
        const int pad = padFor(crop);
        for (SymbolCand& b : symbols) {
            b.y += pad;
            b.y2 += pad;
        }
        for (BlockCand& b : blocks) b.y += pad;
        for (FeatureInPlate& f : features) f.y += pad;
        detector.processPlate(0, symbols, blocks, features);
        return detector.getResults()[0];
    }
};

const cv::Mat kPlainCrop(60, 200, CV_8UC3, cv::Scalar(128, 128, 128));

}  // namespace

TEST_F(SymbolSteps, UnloadedNetworkStillGivesOneIndexedRecordPerCrop) {
    EXPECT_EQ(detector.getStatus(), OX_OPENVINOLOADERROR);
    EXPECT_TRUE(detector.detect({}).empty());
    EXPECT_TRUE(detector.detect({{}, {}}).empty());

    const std::vector<DetectedSymbols> records = detector.detect({{kPlainCrop, kPlainCrop}, {}, {kPlainCrop}});
    ASSERT_EQ(records.size(), 3u);
    const int expected[3][2] = {{0, 0}, {0, 1}, {2, 0}};
    for (size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(records[k].imageIndex, expected[k][0]);
        EXPECT_EQ(records[k].plateIndex, expected[k][1]);
        EXPECT_TRUE(records[k].symbolsCand.empty());
        EXPECT_EQ(records[k].lineCount, 0);
    }
}

TEST_F(SymbolSteps, CropsOfAnySizeArePlacedWithoutReadingOutside) {
    const int h = detector.getInputHeight();
    const int w = detector.getInputWidth();
    const std::vector<cv::Mat> crops = {cv::Mat(h + 1, w, CV_8UC3, cv::Scalar(1, 2, 3)),
                                        cv::Mat(h - 3, w, CV_8UC3),
                                        cv::Mat(10, w + 50, CV_8UC3),
                                        cv::Mat(h + 40, 20, CV_8UC3),
                                        cv::Mat(5, 5, CV_8UC1),
                                        cv::Mat()};
    EXPECT_EQ(detector.detect({crops}).size(), crops.size());
}

TEST_F(SymbolSteps, PadRules) {
    const int h = detector.getInputHeight();
    const int w = detector.getInputWidth();
    struct Case {
        int rows;
        int cropY;  // where a box at canvas row 10 lands on the crop
    };
    for (const Case& c : std::vector<Case>{{h + 1, 11}, {h - 3, 9}, {h, 10}}) {
        const cv::Mat crop(c.rows, w, CV_8UC3, cv::Scalar(100, 100, 100));
        detector.detect({{crop}});
        detector.processPlate(0, {box(10, 10, 20, 30)}, {}, {});
        ASSERT_EQ(detector.getResults()[0].symbolsCand.size(), 1u) << c.rows;
        EXPECT_EQ(detector.getResults()[0].symbolsCand[0].y, c.cropY) << c.rows;
    }
}

TEST_F(SymbolSteps, BoxesAreClippedToTheCropAndSmallOnesDropped) {
    struct Case {
        const char* name;
        SymbolCand in;
        bool kept;
        cv::Rect out;
    };
    const std::vector<Case> cases = {
        {"left part cut", box(-6, 10, 11, 20), true, {0, 10, 5, 20}},
        {"4 wide after the cut", box(-6, 10, 10, 20), false, {}},
        {"top cut", box(50, -15, 10, 20), true, {50, 0, 10, 5}},
        {"4 high after the cut", box(50, -16, 10, 20), false, {}},
        {"right and bottom cut", box(190, 50, 20, 20), true, {190, 50, 10, 10}},
        {"5 x 5 stays", box(100, 20, 5, 5), true, {100, 20, 5, 5}},
    };
    for (const Case& c : cases) {
        const DetectedSymbols record = process(kPlainCrop, {c.in});
        ASSERT_EQ(record.symbolsCand.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            const SymbolCand& b = record.symbolsCand[0];
            EXPECT_EQ(cv::Rect(b.x, b.y, b.w, b.h), c.out) << c.name;
            EXPECT_EQ(b.x2, c.out.x + c.out.width) << c.name;
            EXPECT_EQ(b.y2, c.out.y + c.out.height) << c.name;
        }
    }
}

TEST_F(SymbolSteps, TextLines) {
    // One line, given out of order.
    DetectedSymbols record = process(kPlainCrop, {box(40, 10, 12, 30), box(10, 12, 12, 30), box(25, 11, 12, 30)});
    EXPECT_EQ(lefts(record.symbolsCand), (std::vector<int>{10, 25, 40}));
    EXPECT_EQ(record.lineCount, 1);
    EXPECT_EQ(record.symbolsCand[0].lineKey, 27);

    // Two lines: upper line first, each by x.
    record = process(kPlainCrop, {box(10, 32, 12, 20), box(12, 5, 12, 20), box(30, 33, 12, 20), box(32, 6, 12, 20)});
    EXPECT_EQ(record.lineCount, 2);
    EXPECT_EQ(lefts(record.symbolsCand), (std::vector<int>{12, 32, 10, 30}));
    EXPECT_EQ(record.symbolsCand[0].lineKey, 15);
    EXPECT_EQ(record.symbolsCand[2].lineKey, 42);

    // Two height groups whose left edges do not interleave: one line keyed to
    // the left group's centre.
    record = process(kPlainCrop, {box(10, 5, 12, 20), box(25, 5, 12, 20), box(60, 32, 12, 20), box(75, 32, 12, 20)});
    EXPECT_EQ(record.lineCount, 1);
    for (const SymbolCand& b : record.symbolsCand) {
        EXPECT_EQ(b.lineKey, 15);
    }

    // Three interleaved lines: an empty record; its blocks and features go too.
    record = process(kPlainCrop,
                     {box(10, 2, 10, 14), box(12, 22, 10, 14), box(14, 42, 10, 14), box(30, 2, 10, 14),
                      box(32, 22, 10, 14), box(34, 42, 10, 14)},
                     {{5, 5, 100, 40, 0.9f}}, {{2, 5, 5, 20, 20, 0.9f, true}});
    EXPECT_TRUE(record.symbolsCand.empty());
    EXPECT_TRUE(record.blocks.empty());
    EXPECT_TRUE(record.features.empty());
    EXPECT_EQ(record.lineCount, 0);
}

TEST_F(SymbolSteps, OverlapRemovalNeedsMoreThanFourBoxes) {
    // Neighbours overlapping by 6 of 10 columns.
    std::vector<SymbolCand> four = {box(10, 10, 10, 30), box(14, 10, 10, 30), box(18, 10, 10, 30), box(22, 10, 10, 30)};
    EXPECT_EQ(process(kPlainCrop, four).symbolsCand.size(), 4u);

    std::vector<SymbolCand> five = four;
    five.push_back(box(26, 10, 10, 30));
    EXPECT_LT(process(kPlainCrop, five).symbolsCand.size(), 5u);

    // Five boxes, one pair overlapping, outer neighbours 5 columns away on
    // both sides: the box more unlike its outer neighbour in height goes.
    const std::vector<SymbolCand> pair = {box(10, 10, 10, 30), box(25, 10, 10, 30), box(40, 10, 10, 30),
                                          box(45, 10, 10, 22), box(60, 10, 10, 30)};
    EXPECT_EQ(lefts(process(kPlainCrop, pair).symbolsCand), (std::vector<int>{10, 25, 40, 60}));
}

TEST_F(SymbolSteps, OverlapRemovalDownToTwoBoxes) {
    // Every neighbour overlaps heavily; the loop reaches the first pair with
    // only two boxes left and keeps the left one without reading a third.
    std::vector<SymbolCand> boxes;
    for (int k = 0; k < 5; ++k) boxes.push_back(box(10 + 2 * k, 10, 10, 30));
    std::vector<SymbolCand> thinned = boxes;
    DetectSymbols::removeLineOverlaps(thinned, 0.4, true);
    ASSERT_FALSE(thinned.empty());
    EXPECT_EQ(thinned[0].x, 10);
}

TEST(SymbolLines, OverlapRemovalTieRemovesTheRightBox) {
    // Boxes 2 and 3 overlap by 6 of 10 columns and lie 5 columns from their outer
    // neighbours, all of one height: both differences are equal.
    const std::vector<SymbolCand> tie = {box(10, 10, 10, 30), box(25, 10, 10, 30), box(40, 10, 10, 30),
                                         box(44, 10, 10, 30), box(59, 10, 10, 30)};
    for (const bool withOverlap : {true, false}) {
        std::vector<SymbolCand> boxes = tie;
        DetectSymbols::removeLineOverlaps(boxes, 0.4, withOverlap);
        EXPECT_EQ(lefts(boxes), (std::vector<int>{10, 25, 40, 59})) << withOverlap;
    }
}

TEST_F(SymbolSteps, BlocksAndFeaturesAreCutToTheCrop) {
    const DetectedSymbols record = process(kPlainCrop, {box(10, 10, 12, 30)},
                                           {{-3, -3, 40, 20, 0.5f}, {20, 10, 4, 30, 0.5f}},
                                           {{6, 190, -3, 20, 8, 0.9f, true}});
    ASSERT_EQ(record.blocks.size(), 1u);  // the 4-wide block is dropped
    EXPECT_EQ(record.blocks[0].x, 0);
    EXPECT_EQ(record.blocks[0].w, 37);
    EXPECT_EQ(record.blocks[0].y, 0);
    EXPECT_EQ(record.blocks[0].h, 17);
    ASSERT_EQ(record.features.size(), 1u);
    EXPECT_EQ(record.features[0].y, 0);
    EXPECT_EQ(record.features[0].h, 5);
    EXPECT_EQ(record.features[0].w, 10);
}

TEST_F(SymbolSteps, EveryBoxKindIsClippedAlike) {
    // Crop pixels on the 200 x 60 crop; kept == false: dropped for a side under 5.
    struct Case {
        const char* name;
        cv::Rect in;
        bool kept;
        cv::Rect out;
    };
    const std::vector<Case> cases = {
        {"inside", {20, 10, 12, 30}, true, {20, 10, 12, 30}},
        {"left cut", {-6, 10, 11, 20}, true, {0, 10, 5, 20}},
        {"top cut to 4", {50, -16, 10, 20}, false, {}},
        {"cut on all sides", {-5, -5, 210, 70}, true, {0, 0, 200, 60}},
        {"right and bottom cut", {190, 50, 20, 20}, true, {190, 50, 10, 10}},
        {"right of the crop", {205, 10, 10, 20}, false, {}},
        {"below the crop", {20, 58, 10, 20}, false, {}},
    };
    const int pad = 7;
    for (const Case& c : cases) {
        const DetectedSymbols record = process(kPlainCrop, {box(c.in.x, c.in.y, c.in.width, c.in.height)});
        std::vector<BlockCand> blocks = {{c.in.x, c.in.y + pad, c.in.width, c.in.height, 0.5f}};
        std::vector<FeatureInPlate> features = {{6, c.in.x, c.in.y + pad, c.in.width, c.in.height, 0.9f, true}};
        DetectSymbols::correctBlocks(blocks, pad, kPlainCrop.size());
        DetectSymbols::correctFeatures(features, pad, kPlainCrop.size());
        ASSERT_EQ(record.symbolsCand.size(), c.kept ? 1u : 0u) << c.name;
        ASSERT_EQ(blocks.size(), c.kept ? 1u : 0u) << c.name;
        ASSERT_EQ(features.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            const SymbolCand& s = record.symbolsCand[0];
            EXPECT_EQ(cv::Rect(s.x, s.y, s.w, s.h), c.out) << c.name;
            EXPECT_EQ(cv::Point(s.x2, s.y2), c.out.br()) << c.name;
            EXPECT_EQ(cv::Rect(blocks[0].x, blocks[0].y, blocks[0].w, blocks[0].h), c.out) << c.name;
            EXPECT_EQ(cv::Rect(features[0].x, features[0].y, features[0].w, features[0].h), c.out) << c.name;
        }
    }
}

TEST(SymbolBrightness, IsLightOnDark) {
    auto drawn = [](bool lightSymbols) {
        cv::Mat gray(40, 100, CV_8UC1, cv::Scalar(lightSymbols ? 30 : 220));
        for (int k = 0; k < 3; ++k) {
            gray(cv::Rect(10 + 25 * k, 8, 12, 24)).setTo(lightSymbols ? 230 : 20);
        }
        return gray;
    };
    const std::vector<SymbolCand> boxes = {box(10, 8, 12, 24, 20), box(35, 8, 12, 24, 20), box(60, 8, 12, 24, 20)};
    EXPECT_EQ(DetectSymbols::isLightOnDark(boxes, drawn(true)), 1);
    EXPECT_EQ(DetectSymbols::isLightOnDark(boxes, drawn(false)), 0);
    // Touching boxes leave no gap of positive width.
    const std::vector<SymbolCand> touching = {box(10, 8, 12, 24, 20), box(23, 8, 12, 24, 20)};
    EXPECT_EQ(DetectSymbols::isLightOnDark(touching, drawn(true)), 0);
    // Boxes on different lines are not neighbours.
    const std::vector<SymbolCand> stacked = {box(10, 2, 12, 16, 10), box(40, 22, 12, 16, 30)};
    EXPECT_EQ(DetectSymbols::isLightOnDark(stacked, drawn(true)), 0);
}

TEST(SymbolClasses, RemapAndFeatureClasses) {
    const int expected[] = {0, 1, 10, 11, 12, 13, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int index = 0; index < 14; ++index) {
        EXPECT_EQ(DetectSymbols::remapClass(index), expected[index]);
    }
    EXPECT_EQ(DetectSymbols::remapClass(14), -1);
    EXPECT_EQ(DetectSymbols::remapClass(-1), -1);
    for (int c = 0; c < 14; ++c) {
        EXPECT_EQ(DetectSymbols::isFeatureClass(c), c == 2 || c > 4) << c;
    }
}

TEST(SymbolLines, OverlapX) {
    EXPECT_EQ(DetectSymbols::overlapX(box(0, 0, 10, 10), box(6, 0, 10, 10)), 4);
    EXPECT_EQ(DetectSymbols::overlapX(box(0, 0, 10, 10), box(13, 0, 10, 10)), -3);
}
