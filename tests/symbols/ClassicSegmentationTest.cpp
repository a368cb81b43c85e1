// The classic segmentation on drawn plate crops, and the edge cases of its
// steps on small hand-made box lists and masks.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "SymbolTestSupport.h"
#include "symbols/Orvex2DetectSymbols.h"
#include "symbols/SegmentationHelpers.h"

using namespace ORVEX2;
using namespace ORVEX2::test;

namespace {

const std::vector<int> kOneLineLefts = {9, 39, 61, 86, 112, 136, 161, 186};

cv::Mat oneLinePlate(bool lightOnDark) { return drawPlate({220, 50}, {{"A123BC77", {10, 38}}}, 25, lightOnDark); }

class ClassicSegmentation : public ::testing::Test {
protected:
    DetectSymbols detector{unloadedConfig()};

    // Segments one crop as a caller of detectClassic does: detect prepares the
    // working lists (the network is not loaded, so it finds nothing itself).
    DetectedSymbols segment(const cv::Mat& crop, int segmentParam = 0) {
        detector.setParams(false, segmentParam);
        detector.detect({{crop}});
        detector.detectClassic(0);
        return detector.getResults().at(0);
    }
};

}  // namespace

TEST_F(ClassicSegmentation, DrawnPlatesGiveTheirSymbolBoxes) {
    cv::Mat touching(50, 220, CV_8UC3, cv::Scalar(215, 215, 215));
    for (int i = 0; i < 7; ++i) {  // outlined glyphs; the fourth and fifth joined by a bridge
        const int x = 10 + i * 28 - (i >= 4 ? 4 : 0);
        cv::rectangle(touching, {x, 12}, {x + 17, 39}, cv::Scalar(25, 25, 25), 3);
    }
    cv::rectangle(touching, {112, 25}, {117, 26}, cv::Scalar(25, 25, 25), cv::FILLED);

    cv::Mat broken = oneLinePlate(false);  // the B cut in two pieces by a light column
    cv::line(broken, {121, 5}, {121, 45}, cv::Scalar(215, 215, 215), 1);

    cv::Mat border = drawPlate({220, 50}, {{"A123BC77", {12, 38}}}, 25, false);
    cv::rectangle(border, {3, 0}, {12, 49}, cv::Scalar(25, 25, 25), cv::FILLED);  // frame bar touching the A

    cv::Mat faint = drawPlate({220, 50}, {{"A123", {10, 38}}, {"C77", {136, 38}}}, 25, false);
    cv::putText(faint, "B", {111, 38}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(208, 208, 208), 3);

    struct Case {
        const char* name;
        cv::Mat crop;
        std::vector<int> lefts;
        int lineCount;
        int lightOnDark;
    };
    const std::vector<Case> cases = {
        {"dark on light", oneLinePlate(false), kOneLineLefts, 1, 0},
        {"light on dark (inverse polarity chosen)", oneLinePlate(true), kOneLineLefts, 1, 1},
        {"two lines, upper first",
         drawPlate({130, 84}, {{"1234", {10, 34}}, {"AB56", {10, 74}}}, 28, false),
         {14, 39, 67, 95, 9, 40, 67, 96},
         2,
         0},
        {"touching pair split in two", touching, {8, 36, 64, 92, 115, 144, 172}, 1, 0},
        {"broken symbol joined", broken, kOneLineLefts, 1, 0},
        {"symbol merged with the frame", border, {13, 41, 63, 88, 114, 138, 163, 188}, 1, 0},
        {"faint symbol recovered in the gap", faint, {9, 39, 61, 86, 113, 137, 162, 187}, 1, 0},
    };
    for (const Case& c : cases) {
        const DetectedSymbols result = segment(c.crop);
        EXPECT_EQ(lefts(result.symbolsCand), c.lefts) << c.name;
        EXPECT_EQ(result.lineCount, c.lineCount) << c.name;
        EXPECT_EQ(result.lightOnDark, c.lightOnDark) << c.name;
    }
}

TEST_F(ClassicSegmentation, RepairsLeaveTheirMarks) {
    cv::Mat broken = oneLinePlate(false);
    cv::line(broken, {121, 5}, {121, 45}, cv::Scalar(215, 215, 215), 1);
    const DetectedSymbols joined = segment(broken);
    ASSERT_EQ(joined.symbolsCand.size(), 8u);
    EXPECT_EQ(joined.symbolsCand[4].w, 19);  // the two 9-wide pieces and the cut column
    EXPECT_EQ(joined.symbolsCand[4].lineKey, joined.symbolsCand[0].lineKey);
    for (const SymbolCand& b : joined.symbolsCand) {
        EXPECT_EQ(b.lineKey, 28);
    }
}

TEST_F(ClassicSegmentation, SegmentParamEmptiesShortLists) {
    struct Case {
        int segmentParam;
        size_t boxes;
    };
    for (const Case& c : std::vector<Case>{{23, 0}, {8, 8}, {9, 0}, {-1, 0}}) {
        const DetectedSymbols result = segment(oneLinePlate(false), c.segmentParam);
        EXPECT_EQ(result.symbolsCand.size(), c.boxes) << c.segmentParam;
    }
    // The default is 23 and setParams never turns threads on.
    DetectSymbols fresh{unloadedConfig()};
    fresh.detect({{oneLinePlate(false)}});
    fresh.detectClassic(0);
    EXPECT_TRUE(fresh.getResults()[0].symbolsCand.empty());
}

TEST_F(ClassicSegmentation, BadCropsGiveEmptyRecords) {
    const std::vector<cv::Mat> crops = {
        cv::Mat(), cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 9, 9)), cv::Mat(3, 40, CV_8UC3, cv::Scalar(200)),
        cv::Mat(30, 30, CV_16UC3, cv::Scalar(0)), cv::Mat(50, 220, CV_8UC3, cv::Scalar(128, 128, 128))};
    for (const cv::Mat& crop : crops) {
        const DetectedSymbols result = segment(crop);
        EXPECT_TRUE(result.symbolsCand.empty());
    }
    // An index past the prepared lists changes nothing.
    detector.detectClassic(5);
    EXPECT_EQ(detector.getResults().size(), 1u);
}

TEST(ClassicSteps, FindLocalExtrema) {
    struct Case {
        std::vector<int> row;
        bool minima;
        std::vector<int> found;
    };
    const std::vector<Case> cases = {
        {{5, 3, 3, 4}, true, {2}},  // flat bottom: its last column
        {{1, 2, 3}, true, {}},     {{1, 3, 3, 2}, false, {2}}, {{4, 1}, true, {}}, {{3, 1, 3, 1, 3}, true, {1, 3}},
    };
    for (const Case& c : cases) {
        const cv::Mat row(1, static_cast<int>(c.row.size()), CV_32S, const_cast<int*>(c.row.data()));
        EXPECT_EQ(findLocalExtrema(row, c.minima), c.found);
    }
}

TEST(ClassicSteps, ContourCandidatesKeepInnerSymbolSizedContours) {
    // A 40 x 20 mask; hMin 0.2 lets a 6-high contour (0.3 of the rows) pass.
    auto candidates = [](const std::vector<cv::Rect>& blobs) {
        cv::Mat mask = cv::Mat::zeros(20, 40, CV_8UC1);
        for (const cv::Rect& r : blobs) {
            mask(r).setTo(255);
        }
        return DetectSymbols::contourCandidates(0.2f, mask);
    };
    {
        const auto [narrow, wide, mH, mW] = candidates({{5, 5, 3, 6}});
        ASSERT_EQ(narrow.size(), 1u);  // 3 x 6 is a candidate
        EXPECT_FLOAT_EQ(mH, 6.0f);     // one narrow box: its own size
        EXPECT_FLOAT_EQ(mW, 3.0f);
        EXPECT_TRUE(wide.empty());
    }
    EXPECT_TRUE(std::get<0>(candidates({{5, 5, 2, 6}})).empty());   // 2 wide
    EXPECT_TRUE(std::get<0>(candidates({{0, 5, 4, 8}})).empty());   // starts at column 0
    EXPECT_TRUE(std::get<0>(candidates({{36, 5, 4, 8}})).empty());  // ends at the last column
    {
        const auto [narrow, wide, mH, mW] = candidates({{5, 5, 21, 10}, {30, 5, 6, 6}});
        EXPECT_EQ(wide.size(), 1u);  // 21 / 10 is wide
        EXPECT_EQ(narrow.size(), 1u);
    }
    // Ratio exactly 1.05 is narrow; a ring's hole is dropped by the inner test.
    cv::Mat ring = cv::Mat::zeros(30, 40, CV_8UC1);
    ring(cv::Rect(5, 5, 21, 20)).setTo(255);
    ring(cv::Rect(9, 9, 13, 12)).setTo(0);
    const auto [narrow, wide, mH, mW] = DetectSymbols::contourCandidates(0.2f, ring);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].w, 21);
    EXPECT_TRUE(wide.empty());
}

TEST(ClassicSteps, DeviationsAndContainment) {
    EXPECT_DOUBLE_EQ(DetectSymbols::widthDeviation({box(0, 0, 10, 20)}), -1.0);
    EXPECT_DOUBLE_EQ(DetectSymbols::widthDeviation({box(0, 0, 10, 20), box(20, 0, 14, 20)}), 2.0);
    EXPECT_DOUBLE_EQ(DetectSymbols::gapDeviation({box(0, 0, 10, 20), box(20, 0, 14, 20)}), -1.0);
    // Gaps 10 and 4: deviation 3.
    EXPECT_DOUBLE_EQ(DetectSymbols::gapDeviation({box(0, 0, 10, 20), box(20, 0, 10, 20), box(34, 0, 10, 20)}), 3.0);
    EXPECT_TRUE(DetectSymbols::containsBox(box(0, 0, 10, 20), box(2, 2, 8, 18)));
    EXPECT_FALSE(DetectSymbols::containsBox(box(0, 0, 10, 20), box(2, 2, 9, 18)));
}

TEST(ClassicSteps, ConsistencyPassDropsTheFartherBox) {
    // The inner box lies wholly inside its left neighbour; on a tie the inner goes.
    std::vector<SymbolCand> tie = {box(0, 0, 10, 20), box(2, 2, 10, 20), box(30, 0, 10, 20)};
    tie[1].x2 = 10;  // inside, same distance to the means as its neighbour
    tie[1].w = 10;
    tie[1].y2 = 20;
    DetectSymbols::checkConsistency(tie, 20.0f, 10.0f);
    EXPECT_EQ(lefts(tie), (std::vector<int>{0, 30}));

    std::vector<SymbolCand> smaller = {box(0, 0, 10, 20), box(2, 2, 6, 14), box(30, 0, 10, 20)};
    DetectSymbols::checkConsistency(smaller, 20.0f, 10.0f);
    EXPECT_EQ(lefts(smaller), (std::vector<int>{0, 30}));

    // A box far from the mean height goes against a better neighbour.
    std::vector<SymbolCand> tall = {box(0, 0, 10, 20), box(20, 0, 10, 30), box(40, 0, 10, 20)};
    DetectSymbols::checkConsistency(tall, 20.0f, 10.0f);
    EXPECT_EQ(lefts(tall), (std::vector<int>{0, 40}));
}

TEST(ClassicSteps, AddMissedSymbolsOpensGapsOnlyWhereThereIsRoom) {
    // Two dark glyphs 8 x 20 at columns 6 and 34 that fit the boxes below in
    // height and bottom: each is added wherever a gap over it opens (mW 10).
    cv::Mat gray(40, 100, CV_8UC1, cv::Scalar(200));
    gray(cv::Rect(6, 5, 8, 20)).setTo(20);
    gray(cv::Rect(34, 5, 8, 20)).setTo(20);
    struct Case {
        const char* name;
        std::vector<SymbolCand> boxes;
        std::vector<int> lefts;
    };
    const std::vector<Case> cases = {
        {"first box exactly at 2 x mW", {box(20, 5, 10, 20), box(32, 5, 10, 20), box(44, 5, 10, 20)}, {20, 32, 44}},
        {"first box past 2 x mW", {box(21, 5, 10, 20), box(33, 5, 10, 20), box(45, 5, 10, 20)}, {6, 21, 33, 45}},
        {"middle gap", {box(20, 5, 10, 20), box(50, 5, 10, 20)}, {20, 34, 50}},
        {"overlapping neighbours over a glyph", {box(30, 5, 10, 20), box(35, 5, 10, 20)}, {6, 30, 35}},
    };
    for (const Case& c : cases) {
        std::vector<SymbolCand> boxes = c.boxes;
        DetectSymbols::addMissedSymbols(gray, gray, boxes, 0.3f, 10.0f, 15);
        EXPECT_EQ(lefts(boxes), c.lefts) << c.name;
    }
}

TEST(ClassicSteps, RowExtentAndFullHalfColumns) {
    const std::vector<int> sums = {0, 1, 3, 0, 2, 0};
    const cv::Mat column(6, 1, CV_32S, const_cast<int*>(sums.data()));
    EXPECT_EQ(DetectSymbols::rowExtent(0.99f, column), std::make_pair(1, 4));
    EXPECT_EQ(DetectSymbols::rowExtent(3.0f, column), std::make_pair(-1, -1));

    cv::Mat image = cv::Mat::zeros(5, 6, CV_8UC1);  // top half 2 rows, bottom 3
    image(cv::Rect(1, 0, 1, 2)).setTo(1);           // full top half at column 1
    image(cv::Rect(4, 2, 1, 3)).setTo(1);           // full bottom half at column 4
    EXPECT_EQ(DetectSymbols::fullHalfColumns(image), std::make_pair(1, 4));
    EXPECT_EQ(DetectSymbols::fullHalfColumns(cv::Mat::zeros(5, 6, CV_8UC1)), std::make_pair(10000, -1));
}

TEST(ClassicSteps, SplitWideBoxAtTheColumnMinimum) {
    // Narrow boxes 11 wide (mid 11); a 21-wide box (1.9 x mid) whose least
    // column sum is column 9 of the box.
    cv::Mat m7 = cv::Mat::zeros(40, 120, CV_8UC1);
    const SymbolCand wide = box(60, 5, 21, 20);
    m7(cv::Rect(60, 5, 21, 20)).setTo(255);
    m7(cv::Rect(69, 6, 1, 18)).setTo(0);
    std::vector<SymbolCand> boxes = {box(5, 5, 11, 20, 15), box(20, 5, 11, 20, 15), box(35, 5, 11, 20, 15)};
    DetectSymbols::splitWideBox(20.0f, m7, {wide}, boxes);
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[3].x, 60);
    EXPECT_EQ(boxes[3].w, 9);
    EXPECT_EQ(boxes[4].x, 70);
    EXPECT_EQ(boxes[4].w, 11);
    EXPECT_EQ(boxes[4].x2, wide.x2);
    EXPECT_EQ(boxes[4].lineKey, 15);
    EXPECT_FLOAT_EQ(boxes[4].addedMark, 1.0f);

    // Two wide boxes of plausible height: nothing is split.
    std::vector<SymbolCand> untouched = {box(5, 5, 11, 20), box(20, 5, 11, 20), box(35, 5, 11, 20)};
    DetectSymbols::splitWideBox(20.0f, m7, {wide, box(90, 5, 21, 20)}, untouched);
    EXPECT_EQ(untouched.size(), 3u);
}

TEST(ClassicSteps, InsertWideBoxes) {
    const cv::Mat m7 = cv::Mat::zeros(40, 200, CV_8UC1);
    const std::vector<SymbolCand> line = {box(10, 5, 10, 20), box(60, 5, 10, 20)};
    struct Case {
        const char* name;
        SymbolCand wide;
        std::vector<int> lefts;
    };
    const std::vector<Case> cases = {
        {"ratio 1.2 skipped", box(25, 5, 24, 20), {10, 60}},
        {"middle", box(25, 5, 22, 20), {10, 25, 60}},
        {"at the end, cut to mW", box(100, 5, 22, 20), {10, 60, 100}},
        {"no room at the end", box(185, 5, 22, 17), {10, 60}},
    };
    for (const Case& c : cases) {
        std::vector<SymbolCand> boxes = line;
        DetectSymbols::insertWideBoxes(12.0f, m7, boxes, {c.wide});
        EXPECT_EQ(lefts(boxes), c.lefts) << c.name;
    }
    std::vector<SymbolCand> boxes = line;
    DetectSymbols::insertWideBoxes(12.0f, m7, boxes, {box(100, 5, 22, 20)});
    EXPECT_EQ(boxes[2].w, 12);
    EXPECT_EQ(boxes[2].x2, 112);
}

TEST(ClassicSteps, FillMiddleGapsTakesRoomForOneSymbol) {
    cv::Mat m7 = cv::Mat::zeros(40, 100, CV_8UC1);
    m7(cv::Rect(20, 5, 30, 20)).setTo(255);  // ink across every candidate gap
    struct Case {
        int gap;
        size_t count;
    };
    for (const Case& c : std::vector<Case>{{15, 3}, {20, 2}}) {
        std::vector<SymbolCand> boxes = {box(10, 5, 10, 20), box(20 + c.gap, 5, 10, 20)};
        DetectSymbols::fillMiddleGaps(m7, boxes);
        ASSERT_EQ(boxes.size(), c.count) << c.gap;
        if (c.count == 3) {
            EXPECT_EQ(boxes[1].x, 22);  // a = 10, off = 2
            EXPECT_EQ(boxes[1].w, 10);
            EXPECT_EQ(boxes[1].y, 5);
            EXPECT_EQ(boxes[1].h, 19);
            EXPECT_FLOAT_EQ(boxes[1].addedMark, 1.0f);
        }
    }
}

TEST(ClassicSteps, MergeNarrowPairs) {
    // Pieces 4 and 5 wide touching; the merged box is not compared again with
    // the next piece in the same call.
    std::vector<SymbolCand> boxes = {box(10, 5, 4, 20), box(14, 5, 5, 20), box(19, 5, 4, 20), box(40, 5, 12, 20)};
    DetectSymbols::mergeNarrowPairs(12.0f, boxes);
    ASSERT_EQ(lefts(boxes), (std::vector<int>{10, 19, 40}));
    EXPECT_EQ(boxes[0].w, 9);
    EXPECT_EQ(boxes[0].x2, 19);
    EXPECT_FLOAT_EQ(boxes[0].ratio, 9.0f / 20.0f);
}

TEST(ClassicSteps, MergeFirstNarrowPairNeedsInkInEveryGapColumn) {
    struct Case {
        int inkRows;
        size_t count;
    };
    for (const Case& c : std::vector<Case>{{1, 2}, {3, 1}}) {
        cv::Mat gray(40, 60, CV_8UC1, cv::Scalar(220));
        gray(cv::Rect(10, 10, 5, 20)).setTo(20);
        gray(cv::Rect(17, 10, 5, 20)).setTo(20);
        gray(cv::Rect(15, 18, 2, c.inkRows)).setTo(20);
        std::vector<SymbolCand> boxes = {box(10, 10, 5, 20), box(17, 10, 5, 20)};
        DetectSymbols::mergeFirstNarrowPair(12.0f, gray, boxes, 15);
        EXPECT_EQ(boxes.size(), c.count) << c.inkRows;
    }
}

TEST(ClassicSteps, FillGapsFromList) {
    std::vector<SymbolCand> boxes = {box(0, 5, 10, 20), box(25, 5, 10, 20)};
    DetectSymbols::fillGapsFromList(cv::Mat(), {box(12, 4, 10, 22, 14)}, 12.0f, boxes);
    ASSERT_EQ(lefts(boxes), (std::vector<int>{0, 10, 25}));
    EXPECT_EQ(boxes[1].x2, 25);
    EXPECT_EQ(boxes[1].y, 4);
    EXPECT_EQ(boxes[1].lineKey, 14);
}

TEST(ClassicFilters, FilterByProjection) {
    const int rows = 40;
    cv::Mat m7 = cv::Mat::zeros(rows, 200, CV_8UC1);
    cv::Mat profile = cv::Mat::zeros(1, 200, CV_32S);
    // Fewer than 4 boxes: nothing happens, even to a narrow tall box.
    std::vector<SymbolCand> three = {box(10, 5, 3, 30), box(30, 5, 10, 20), box(50, 5, 10, 20)};
    DetectSymbols::filterByProjection(20.0f, three, profile, rows, m7);
    EXPECT_EQ(three.size(), 3u);
    // Two narrow tall boxes: only the first goes in that step.
    std::vector<SymbolCand> four = {box(10, 5, 10, 20), box(30, 5, 3, 30), box(50, 5, 3, 30), box(70, 5, 10, 20)};
    DetectSymbols::filterByProjection(20.0f, four, profile, rows, m7);
    EXPECT_EQ(lefts(four), (std::vector<int>{10, 50, 70}));
    // A thin box resting on the last row where the mask is set goes.
    std::vector<SymbolCand> touching = {box(10, 5, 10, 20), box(30, 5, 10, 20), box(50, 19, 4, 20), box(70, 5, 10, 20),
                                        box(90, 5, 10, 20)};
    m7.at<uchar>(rows - 1, 52) = 255;
    DetectSymbols::filterByProjection(20.0f, touching, profile, rows, m7);
    EXPECT_EQ(lefts(touching), (std::vector<int>{10, 30, 70, 90}));
    // A column foreground over all rows removes its box whatever its shape;
    // the first box also goes two rows short of that when 10% taller than mH.
    profile.at<int>(0, 35) = rows;
    profile.at<int>(0, 12) = rows - 2;
    std::vector<SymbolCand> full = {box(10, 5, 10, 23), box(30, 5, 10, 20), box(50, 5, 10, 20), box(70, 5, 10, 20)};
    DetectSymbols::filterByProjection(20.0f, full, profile, rows, cv::Mat::zeros(rows, 200, CV_8UC1));
    EXPECT_EQ(lefts(full), (std::vector<int>{50, 70}));
}

TEST(ClassicFilters, CheckFirstHeight) {
    struct Case {
        SymbolCand first;
        size_t count;
    };
    const std::vector<Case> cases = {
        {box(0, 5, 10, 29), 3},  // 45% off
        {box(0, 5, 10, 27), 4},  // 35% off, second measure |27 - 40| = 13 < 14
        {box(0, 5, 10, 13), 3},  // 35% off, second measure |13 - 40| = 27
        {box(0, 5, 10, 21), 4},
    };
    for (const Case& c : cases) {
        std::vector<SymbolCand> boxes = {c.first, box(20, 5, 10, 20), box(40, 5, 10, 20), box(60, 5, 10, 20)};
        DetectSymbols::checkFirstHeight(20.0f, boxes);
        EXPECT_EQ(boxes.size(), c.count) << c.first.h;
    }
}

TEST(ClassicFilters, CheckLineEnds) {
    std::vector<SymbolCand> oneKey = {box(0, 5, 10, 20, 15), box(20, 5, 10, 20, 15), box(40, 5, 10, 20, 15)};
    EXPECT_EQ(DetectSymbols::checkLineEnds(20.0f, oneKey), 1);
    EXPECT_EQ(oneKey.size(), 3u);

    std::vector<SymbolCand> threeAndFive;
    for (int k = 0; k < 3; ++k) threeAndFive.push_back(box(20 * k, 5, 10, 20, 15));
    for (int k = 0; k < 5; ++k) threeAndFive.push_back(box(20 * k, 35, 10, 20, 45));
    EXPECT_EQ(DetectSymbols::checkLineEnds(20.0f, threeAndFive), 2);
    EXPECT_EQ(threeAndFive.size(), 8u);

    // The last box of the lower line sits between both lines' bottoms.
    std::vector<SymbolCand> misfit;
    for (int k = 0; k < 4; ++k) misfit.push_back(box(20 * k, 5, 10, 20, 15));
    for (int k = 0; k < 4; ++k) misfit.push_back(box(20 * k, 35, 10, 20, 45));
    misfit.push_back(box(80, 22, 10, 20, 45));
    EXPECT_EQ(DetectSymbols::checkLineEnds(20.0f, misfit), 2);
    EXPECT_EQ(misfit.size(), 8u);
    EXPECT_EQ(misfit.back().y, 35);
}

TEST(ClassicFilters, CheckEndSymbolsAveragesOverTheOtherBoxes) {
    // Boxes 12 x 20 on a light plate 200 wide, each dark in its first columns.
    // A box with 10 dark columns is 1.68 times as dark as one with 4: above 1.6
    // times the mean of the other boxes, below 1.6 times a mean that took it in.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> boxes;  // left edge, dark columns
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        {"neither end near a border", {{30, 4}, {60, 4}, {90, 4}, {120, 4}, {150, 4}}, {30, 60, 90, 120, 150}},
        {"head like the others", {{3, 4}, {60, 4}, {90, 4}, {120, 4}, {150, 4}}, {3, 60, 90, 120, 150}},
        {"dark head", {{3, 10}, {60, 4}, {90, 4}, {120, 4}, {150, 4}}, {60, 90, 120, 150}},
        {"dark tail", {{30, 4}, {60, 4}, {90, 4}, {120, 4}, {183, 10}}, {30, 60, 90, 120}},
    };
    for (const Case& c : cases) {
        cv::Mat gray(40, 200, CV_8UC1, cv::Scalar(220));
        std::vector<SymbolCand> boxes;
        for (const auto& [x, dark] : c.boxes) {
            boxes.push_back(box(x, 10, 12, 20));
            gray(cv::Rect(x, 10, dark, 20)).setTo(20);
        }
        DetectSymbols::checkEndSymbols(12.0f, gray, boxes);
        EXPECT_EQ(lefts(boxes), c.kept) << c.name;
    }
}

TEST(ClassicFilters, AlignShortBottoms) {
    std::vector<SymbolCand> boxes = {box(0, 20, 10, 20), box(20, 20, 10, 10), box(40, 21, 10, 20)};
    DetectSymbols::alignShortBottoms(boxes);
    EXPECT_EQ(boxes[1].y2, 40);  // e = (40 + 41) / 2 = 40.5
    EXPECT_EQ(boxes[1].h, 20);
    EXPECT_EQ(boxes[1].y, 20);
}

TEST(ClassicFilters, RemoveTallOutliersSparesTheEnds) {
    std::vector<SymbolCand> boxes = {box(0, 0, 5, 40), box(20, 10, 10, 20), box(40, 0, 6, 30), box(60, 10, 10, 20),
                                     box(80, 0, 5, 40)};
    DetectSymbols::removeTallOutliers(boxes);
    EXPECT_EQ(lefts(boxes), (std::vector<int>{0, 20, 60, 80}));
}

TEST(ClassicSteps, OneLineOverlapRemoval) {
    // Boxes 2 and 3 overlap by 5 > 0.2 x 10; box 3 differs more in height.
    std::vector<SymbolCand> boxes = {box(0, 0, 10, 20), box(15, 0, 10, 20), box(30, 0, 10, 20), box(35, 0, 10, 26),
                                     box(60, 0, 10, 20)};
    DetectSymbols::removeLineOverlaps(boxes, 0.2, false);
    EXPECT_EQ(lefts(boxes), (std::vector<int>{0, 15, 30, 60}));
}
