/*
 * Checks how symbol boxes are cut out of plate crops, laid out on 28 x 28 images and turned into
 * weighted class scores. Small helpers build a configuration around a constant test network, a
 * crop with predictable pixel values, and the box records that point into the crops. One group of
 * tests compares prepared images pixel by pixel with values computed here, without looking at
 * scores. The other runs classify on networks with known answers and checks that its two result
 * lists stay parallel, also when symbols are rejected or batches fail. The load status is a result
 * of constructing the classifier, so those tests read it before they rely on scores.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Orvex2Errors.h"
#include "TestFileText.h"
#include "TestModelFile.h"
#include "TestTempPath.h"
#include "modelfile/ModelFileReader.h"
#include "modelfile/ModelKey.h"
#include "symbols/SymbolClassifier.h"

namespace ORVEX2 {
namespace {

// Scrambles one of the constant test networks (make_classifier_networks.py) into
// a model file and gives the configuration that loads it.
DataConfig configFor(const std::string& network) {
    const std::string source = std::string(ORVEX2_SOURCE_DIR) + "/tests/symbols/" + network + ".onnx";
    const std::string target = orvex2test::testTempPath(network + ".model");
    orvex2test::writeModelFile(target, orvex2test::fileText(source));
    DataConfig config;
    config.classificationmodelpath = target;
    config.modelKey = modelKeyWorkingValue;
    return config;
}

constexpr int kCropCols = 60;
constexpr int kCropRows = 40;

// A grey plate crop (three equal channels) with values from 40 to 125, so min-max
// normalisation stretches by exactly 3.
cv::Mat patternCrop() {
    cv::Mat gray(kCropRows, kCropCols, CV_8UC1);
    for (int y = 0; y < kCropRows; ++y) {
        for (int x = 0; x < kCropCols; ++x) {
            // The remainder runs from 0 to 85, so the values span 85 steps and 255 / 85 gives the
            // whole factor 3. Changing 86 or the base 40 breaks the exact expectations further
            // down.
            gray.at<uchar>(y, x) = static_cast<uchar>(40 + (x * 7 + y * 13) % 86);
        }
    }
    cv::Mat bgr;
    // With equal channels, converting back to grey returns the original values, and a test may
    // read channel 0 as the grey value.
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// Here x2 and y2 are exclusive ends. The ratio is passed in rather than computed from w and h, so
// a test can mark a 10 x 20 box as narrow.
SymbolCand box(int x, int y, int w, int h, float ratio, float score = 0.9f) {
    SymbolCand symbol;
    symbol.x = x;
    symbol.y = y;
    symbol.w = w;
    symbol.h = h;
    symbol.x2 = x + w;
    symbol.y2 = y + h;
    symbol.ratio = ratio;
    symbol.score = score;
    return symbol;
}

// The default indices 0 and 0 fit a call with a single crop, {{crop}}. Other calls must pass
// indices that exist in their nested crop list.
DetectedSymbols record(std::vector<SymbolCand> symbols, int lightOnDark, int imageIndex = 0, int plateIndex = 0) {
    DetectedSymbols detected;
    detected.symbolsCand = std::move(symbols);
    detected.lightOnDark = lightOnDark;
    detected.imageIndex = imageIndex;
    detected.plateIndex = plateIndex;
    return detected;
}

TEST(PrepareCrops, LaysTheGrownBoxOutOnTheSymbolImage) {
    struct Case {
        const char* name;
        SymbolCand symbol;
        // Source rectangle in the crop: normally the box plus one pixel on every side, so 10 x 20
        // at (20, 8) becomes 12 x 22 at (19, 7). At the top-left corner there is no room to move
        // left or up. In the last case the box spans columns 48 to 58; the left edge moves to 47
        // and the right one stays.
        cv::Rect grown;
        // Target rectangle on the symbol image: 22 rows from row 3, centred across, for example
        // (28 - 12) / 2 = 8. Its width follows the ratio, not the grown box: at ratio 0.05 six
        // source columns are squeezed into two.
        cv::Rect region;
    };
    const Case cases[] = {
        {"ratio 0.5", box(20, 8, 10, 20, 0.5f), {19, 7, 12, 22}, {8, 3, 12, 22}},
        {"ratio 0.8", box(20, 8, 14, 20, 0.8f), {19, 7, 16, 22}, {6, 3, 16, 22}},
        {"ratio 0.05", box(20, 8, 4, 20, 0.05f), {19, 7, 6, 22}, {13, 3, 2, 22}},
        {"top-left corner", box(0, 0, 11, 21, 0.5f), {0, 0, 12, 22}, {8, 3, 12, 22}},
        {"ends one before the last row and column",
         box(kCropCols - 12, kCropRows - 22, 11, 21, 0.5f),
         {kCropCols - 13, kCropRows - 23, 12, 22},
         {8, 3, 12, 22}},
    };
    const cv::Mat crop = patternCrop();
    cv::Mat gray;
    cv::cvtColor(crop, gray, cv::COLOR_BGR2GRAY);
    const SymbolClassifier classifier(configFor("classifier_one"));
    for (const Case& c : cases) {
        for (const int lightOnDark : {1, 0}) {
            const auto [images, infos] = classifier.prepareCrops({{crop}}, {record({c.symbol}, lightOnDark)});
            ASSERT_EQ(images.size(), 1u) << c.name;
            const cv::Mat& image = images[0];
            ASSERT_EQ(image.size(), cv::Size(28, 28)) << c.name;
            ASSERT_EQ(image.type(), CV_8UC1) << c.name;
            cv::Mat expected;
            cv::resize(gray(c.grown), expected, c.region.size(), 0.0, 0.0, cv::INTER_LINEAR);
            if (lightOnDark == 0) {
                // Inverting makes the symbol the light part in both cases; 40 to 125 becomes 130
                // to 215.
                expected = 255 - expected;
            }
            // The stretch covers the region alone, before any border exists. Including the black
            // border would make 0 the minimum and leave the region's darkest pixel above 0.
            cv::normalize(expected, expected, 0.0, 255.0, cv::NORM_MINMAX);
            for (int y = 0; y < 28; ++y) {
                for (int x = 0; x < 28; ++x) {
                    const cv::Point p(x, y);
                    // The test on the region comes first, so the expected image is not read
                    // outside its bounds. Subtracting the corner maps (8, 3) to its pixel (0, 0).
                    const int want = c.region.contains(p) ? expected.at<uchar>(p - c.region.tl()) : 0;
                    ASSERT_EQ(image.at<uchar>(p), want) << c.name << " lightOnDark " << lightOnDark << " at " << p;
                }
            }
        }
    }
}

TEST(PrepareCrops, ExactCopiesAreStretchedToTheFullRange) {
    // A 10 x 20 box grows to the 12 x 22 region of ratio 0.5: no resampling, so the
    // region must hold 3 * (v - 40) of the crop, or 3 * (125 - v) inverted.
    const cv::Mat crop = patternCrop();
    const SymbolClassifier classifier(configFor("classifier_one"));
    const SymbolCand symbol = box(20, 8, 10, 20, 0.5f);
    for (const int lightOnDark : {1, 0}) {
        // at(0) throws if no image came back. The Mat shares ownership of its pixels, so it stays
        // valid after the returned pair is gone.
        const cv::Mat image = classifier.prepareCrops({{crop}}, {record({symbol}, lightOnDark)}).first.at(0);
        for (int y = 0; y < 22; ++y) {
            for (int x = 0; x < 12; ++x) {
                // Offsets (19, 7) and (8, 3) are the corners of the grown box and of the region.
                // The factor 3 needs both extremes inside the box: column 22, row 8 gives 258 % 86
                // = 0, hence 40, and column 20, row 9 gives 257 % 86 = 85, hence 125.
                const int v = crop.at<cv::Vec3b>(7 + y, 19 + x)[0];
                // Inverted values start at 130, so 3 * (255 - v - 130) equals 3 * (125 - v). For v
                // = 50 the results are 30 and 225.
                const int want = lightOnDark ? 3 * (v - 40) : 3 * (125 - v);
                ASSERT_EQ(image.at<uchar>(3 + y, 8 + x), want) << x << "," << y;
            }
        }
    }
}

TEST(PrepareCrops, DarkOnLightGivesTheSameImageAsItsLightOnDarkNegative) {
    cv::Mat plate(36, 80, CV_8UC3, cv::Scalar::all(200));
    cv::putText(plate, "7", cv::Point(20, 26), cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar::all(30), 3);
    const cv::Mat negative = cv::Scalar::all(255) - plate;
    const SymbolClassifier classifier(configFor("classifier_one"));
    // Grows to 14 x 22, the region of ratio 0.6 (columns 7 to 20): no resampling.
    const SymbolCand symbol = box(20, 6, 12, 20, 0.6f);
    const cv::Mat dark = classifier.prepareCrops({{plate}}, {record({symbol}, 0)}).first.at(0);
    const cv::Mat light = classifier.prepareCrops({{negative}}, {record({symbol}, 1)}).first.at(0);
    // NORM_INF is the largest absolute difference, so 0 means that every pixel agrees.
    EXPECT_EQ(cv::norm(dark, light, cv::NORM_INF), 0.0);
    // Light symbol on black: the plate around the stroke is the darkest value.
    EXPECT_EQ(light.at<uchar>(24, 7), 0);
    // The pixel checked just before is the region's bottom-left corner, not border, so the two
    // checks together show that the region itself reaches both ends of the range.
    EXPECT_EQ(*std::max_element(light.begin<uchar>(), light.end<uchar>()), 255);
}

TEST(SymbolClassifier, ReportsANetworkThatDidNotLoadAndThenClassifiesNothing) {
    DataConfig missing;
    missing.classificationmodelpath = "/nonexistent/classification.model";
    // The key matches the one configFor uses, which leaves the path as the only thing wrong in
    // this configuration.
    missing.modelKey = modelKeyWorkingValue;
    // No file, and a network that answers 5 scores instead of 37.
    for (const DataConfig& config : {missing, configFor("classifier_short")}) {
        ::testing::internal::CaptureStderr();
        SymbolClassifier classifier(config);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(classifier.getStatus(), OX_OPENVINOLOADERROR) << config.classificationmodelpath;
        // The box and record are valid, so the empty lists come from the failed load and not from
        // missing input.
        const auto [infos, scores] = classifier.classify({{patternCrop()}}, {record({box(5, 5, 10, 20, 0.5f)}, 1)});
        EXPECT_TRUE(infos.empty());
        EXPECT_TRUE(scores.empty());
    }
}

TEST(SymbolClassifier, KeepsOneRecordPerSymbolBoxInOrder) {
    SymbolClassifier classifier(configFor("classifier_one"));
    EXPECT_EQ(classifier.getStatus(), 0);
    const cv::Mat crop = patternCrop();
    const std::vector<std::vector<cv::Mat>> plates = {{crop}, {crop, crop}};
    // The middle record has no boxes and adds no result, which gives 2 + 0 + 1 = 3 entries.
    // symbolIndex restarts at 0 in each record.
    const std::vector<DetectedSymbols> records = {
        record({box(2, 5, 10, 20, 0.5f, 0.9f), box(14, 5, 10, 20, 0.45f, 0.8f)}, 1, 0, 0),
        record({}, 1, 1, 0),
        record({box(30, 5, 10, 20, 0.4f, 0.7f)}, 0, 1, 1),
    };
    const auto [infos, scores] = classifier.classify(plates, records);
    ASSERT_EQ(infos.size(), 3u);
    ASSERT_EQ(scores.size(), 3u);
    const ClassInfo expected[] = {{0, 0, 0, 0.5f, 0.9f}, {0, 0, 1, 0.45f, 0.8f}, {1, 1, 0, 0.4f, 0.7f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(infos[i].imageIndex, expected[i].imageIndex) << i;
        EXPECT_EQ(infos[i].plateIndex, expected[i].plateIndex) << i;
        EXPECT_EQ(infos[i].symbolIndex, expected[i].symbolIndex) << i;
        // Ratio and score must pass through unchanged and are compared exactly; the product below
        // gets a float tolerance.
        EXPECT_EQ(infos[i].ratio, expected[i].ratio) << i;
        EXPECT_EQ(infos[i].score, expected[i].score) << i;
        ASSERT_EQ(scores[i].size(), 37u) << i;
        // Class 3 is the top class of this network with 0.8, so the first symbol expects 0.8 * 0.9
        // = 0.72.
        EXPECT_FLOAT_EQ(scores[i][3], 0.8f * expected[i].score) << i;
    }
}

TEST(SymbolClassifier, FailedBatchesLeaveAnEmptyListAtTheirPosition) {
    SymbolClassifier classifier(configFor("classifier_failing"));
    ASSERT_EQ(classifier.getStatus(), 0);
    const std::vector<DetectedSymbols> records = {record({box(2, 5, 10, 20, 0.5f), box(14, 5, 10, 20, 0.5f)}, 1)};
    ::testing::internal::CaptureStderr();
    const auto [infos, scores] = classifier.classify({{patternCrop()}}, records);
    // one report of the runner per failed batch, each ending its line
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_GE(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
    EXPECT_EQ(printed.back(), '\n');
    // Both infos remain although no scores exist, so a caller can still match the lists by
    // position.
    EXPECT_EQ(infos.size(), 2u);
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_TRUE(scores[0].empty());
    EXPECT_TRUE(scores[1].empty());
    // A failed run leaves the status at 0; it does not turn into a load error.
    EXPECT_EQ(classifier.getStatus(), 0);
}

TEST(SymbolClassifier, RecordsWithoutSymbolsDoNotRunTheNetwork) {
    // This network reports to stderr when a batch fails, so the empty capture below shows that no
    // batch was run.
    SymbolClassifier classifier(configFor("classifier_failing"));
    ::testing::internal::CaptureStderr();
    const auto [infos, scores] = classifier.classify({{patternCrop()}}, {record({}, 1), record({}, 0)});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(infos.empty());
    EXPECT_TRUE(scores.empty());
}

TEST(SymbolClassifier, WeightsTheTopClassAndRejectsNarrowOrWeakSymbols) {
    struct Case {
        const char* network;
        float ratio;
        float score;
        int top;         // alphabet position of the top class, -1 when rejected
        float topValue;  // network score of the top class
        // In a tie the other class keeps its unweighted score: class 10 becomes 0.6 * 0.9 = 0.54
        // while class 13 stays at 0.6.
        int tiedWith;    // the other class with the top score, -1 when none
    };
    const Case cases[] = {
        {"classifier_one", 0.15f, 0.9f, 3, 0.8f, -1},     // narrow '1' is read normally
        {"classifier_i", 0.15f, 0.9f, 20, 0.8f, -1},      // so is a narrow 'I'
        {"classifier_seven", 0.15f, 0.9f, -1, 0.8f, -1},  // a narrow '7' is rejected
        {"classifier_seven", 0.2f, 0.9f, 9, 0.8f, -1},    // at 0.2 the box is not narrow
        {"classifier_tie", 0.5f, 0.9f, 10, 0.6f, 13},     // '8' and 'B' tie: the earlier wins
        {"classifier_low", 0.5f, 0.5f, -1, 0.09f, -1},    // 0.09 x 0.5 = 0.045 is too weak
        {"classifier_low", 0.5f, 0.6f, 12, 0.09f, -1},    // 0.054 is enough
    };
    const cv::Mat crop = patternCrop();
    for (const Case& c : cases) {
        SymbolClassifier classifier(configFor(c.network));
        ASSERT_EQ(classifier.getStatus(), 0) << c.network;
        // The box is 10 x 20 in every case, so the ratio field alone decides whether it counts as
        // narrow.
        const auto [infos, scores] = classifier.classify({{crop}}, {record({box(5, 5, 10, 20, c.ratio, c.score)}, 1)});
        ASSERT_EQ(scores.size(), 1u) << c.network;
        if (c.top < 0) {
            // A rejected symbol keeps its place as an empty list, which is why the size is still 1
            // above.
            EXPECT_TRUE(scores[0].empty()) << c.network << " " << c.ratio;
            continue;
        }
        ASSERT_EQ(scores[0].size(), 37u) << c.network << " " << c.ratio;
        for (int i = 0; i < 37; ++i) {
            // Only the top entry is weighted; the others stay as the network gave them.
            const float network = i == c.top || i == c.tiedWith ? c.topValue : 0.01f;
            const float want = i == c.top ? network * c.score : network;
            EXPECT_FLOAT_EQ(scores[0][i], want) << c.network << " class " << i;
        }
    }
}

}  // namespace
}  // namespace ORVEX2
