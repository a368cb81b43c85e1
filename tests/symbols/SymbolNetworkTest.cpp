// The symbol detector end to end over fixture networks: a network whose output
// places known boxes of every class, and networks whose steps fail.

#include <gtest/gtest.h>

#include "Orvex2Errors.h"
#include "SymbolTestSupport.h"
#include "modelfile/ModelKey.h"
#include "symbols/Orvex2DetectSymbols.h"

using namespace ORVEX2;
using namespace ORVEX2::test;

namespace {

DataConfig networkConfig(const std::string& path) {
    DataConfig config;
    config.symbolsdetectmodelpath = path;
    config.modelKey = modelKeyWorkingValue;
    return config;
}

const std::string kPlaced = std::string(ORVEX2_SYMBOL_NETWORK_DIR) + "/symbols_placed_128x64.model";

// 40 rows on the 64-row canvas: pad 12.
const cv::Mat kCrop(40, 128, CV_8UC3, cv::Scalar(90, 90, 90));

}  // namespace

TEST(SymbolNetwork, PlacedBoxesBecomeTheCropsRecords) {
    DetectSymbols detector(networkConfig(kPlaced));
    ASSERT_EQ(detector.getStatus(), OX_OK);
    EXPECT_EQ(detector.getInputHeight(), 64);
    EXPECT_EQ(detector.getInputWidth(), 128);

    const std::vector<DetectedSymbols> records = detector.detect({{kCrop}, {kCrop, kCrop}});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(detector.getStatus(), OX_OK);
    for (size_t k = 0; k < records.size(); ++k) {
        const DetectedSymbols& r = records[k];
        EXPECT_EQ(r.imageIndex, k == 0 ? 0 : 1);
        EXPECT_EQ(r.plateIndex, k == 2 ? 1 : 0);
        EXPECT_EQ(r.lineCount, 1);

        ASSERT_EQ(lefts(r.symbolsCand), (std::vector<int>{4, 20, 36, 52, 120}));
        EXPECT_EQ(r.symbolsCand[0].y, 8);
        EXPECT_EQ(r.symbolsCand[0].h, 30);
        EXPECT_EQ(r.symbolsCand[0].y2, 38);
        EXPECT_EQ(r.symbolsCand[0].lineKey, 23);
        EXPECT_FLOAT_EQ(r.symbolsCand[0].score, 0.9f);
        EXPECT_FLOAT_EQ(r.symbolsCand[0].ratio, 12.0f / 30.0f);
        EXPECT_EQ(r.symbolsCand[2].flag, 1);  // class 3
        EXPECT_EQ(r.symbolsCand[4].w, 8);     // cut by the right edge
        EXPECT_EQ(r.symbolsCand[4].x2, 128);
        EXPECT_TRUE(r.asideCands.empty());

        ASSERT_EQ(r.blocks.size(), 1u);  // 3 rows above the crop are cut off
        EXPECT_EQ(r.blocks[0].y, 0);
        EXPECT_EQ(r.blocks[0].h, 27);
        EXPECT_EQ(r.blocks[0].w, 100);

        ASSERT_EQ(r.otherFeatures.size(), 1u);  // class 4 at 0.6; 0.5 dropped
        EXPECT_EQ(r.otherFeatures[0].classId, 4);
        EXPECT_FALSE(r.otherFeatures[0].flag);
        EXPECT_EQ(r.otherFeatures[0].y, 2);
        ASSERT_EQ(r.features.size(), 2u);  // class 7 at 0.8 and class 2; class 7 at 0.7 dropped
        EXPECT_EQ(r.features[0].classId, 7);
        EXPECT_FLOAT_EQ(r.features[0].score, 0.8f);
        EXPECT_EQ(r.features[1].classId, 2);
        for (const FeatureInPlate& f : r.features) {
            EXPECT_TRUE(f.flag);
        }
    }
}

TEST(SymbolNetwork, FailedInferenceLeavesEveryCropAnIndexedEmptyRecord) {
    const std::string network = std::string(ORVEX2_TEST_NETWORK_DIR) + "/failing_symbols_32x32.model";
    ::testing::internal::CaptureStderr();
    DetectSymbols detector(networkConfig(network));
    ASSERT_EQ(detector.getStatus(), OX_OK);
    const cv::Mat crop(20, 32, CV_8UC3, cv::Scalar(50, 50, 50));
    const std::vector<DetectedSymbols> records = detector.detect({{crop}, {crop, crop}});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(detector.getStatus(), OX_INFERENCEFAIL);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].imageIndex, 1);
    EXPECT_EQ(records[2].plateIndex, 1);
    for (const DetectedSymbols& r : records) {
        EXPECT_TRUE(r.symbolsCand.empty());
        EXPECT_EQ(r.lineCount, 0);
    }
    // The status stays: the next call does not run the network at all.
    EXPECT_EQ(detector.detect({{crop}}).size(), 1u);
    EXPECT_EQ(detector.getStatus(), OX_INFERENCEFAIL);
}

TEST(SymbolNetwork, NetworkOfAnotherLayoutDoesNotLoad) {
    // Output rows of 11 values (the object detector's) or no row per grid cell.
    for (const char* network : {"detection_640x640", "short_output_32x32"}) {
        ::testing::internal::CaptureStderr();
        DetectSymbols detector(networkConfig(std::string(ORVEX2_TEST_NETWORK_DIR) + "/" + network + ".model"));
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(detector.getStatus(), OX_OPENVINOLOADERROR) << network;
        EXPECT_NE(printed.find("grid cells"), std::string::npos) << printed;
    }
}
