/*
 * Runs the detection, symbol and classification runners on fixture networks whose results are
 * known in advance. A runner loads its network when it is constructed, and getError() has to be 0
 * before images go through preprocess(), infer() and postprocess(), in that order; getResult()
 * then gives the boxes or scores of one batch slot. The images are of one flat colour, since the
 * tests compare the handling of sizes, thresholds and slots and not what is in a picture. Loading
 * failures are checked by status and by what reaches stderr.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "TestNetworks.h"
#include "TestTempPath.h"
#include "modelfile/ModelKey.h"
#include "openvino/OpenVINOClassification.h"
#include "openvino/OpenVINODetection.h"
#include "openvino/OpenVINOSymbolsDetection.h"

namespace ORVEX2 {
namespace {

cv::Mat colourImage(int width, int height) { return cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 80, 120)); }

// The boxes of the 640 x 640 detection fixture: score, class, rectangle at 640 x 640.
struct FixtureBox {
    float prob;
    int label;
    cv::Rect rect;
};
// Listed by falling score, the order in which getResult() is expected to give them. The scores
// 0.51 and 0.5 lie on either side of a strict threshold of 0.5, and the two plates are far apart,
// so neither hides the other.
const FixtureBox car{0.9f, 2, {304, 304, 32, 32}};
const FixtureBox betterPlate{0.51f, 0, {80, 80, 32, 32}};
const FixtureBox plate{0.5f, 0, {464, 80, 32, 32}};
const FixtureBox person{0.15f, 1, {80, 464, 32, 32}};

void expectBoxes(const std::vector<DetectedObject>& boxes, const std::vector<FixtureBox>& expected,
                 int sourceWidth = 640, int sourceHeight = 640) {
    // The loop indexes both lists, so the sizes must agree first. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(boxes.size(), expected.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const cv::Rect& r = expected[i].rect;
        EXPECT_FLOAT_EQ(boxes[i].prob, expected[i].prob) << i;
        EXPECT_EQ(boxes[i].label, expected[i].label) << i;
        // Multiplies before dividing, as these are integers: 304 * 1080 / 640 is 513, while 1080 /
        // 640 taken first would be 1 and give 304.
        EXPECT_EQ(boxes[i].rect, cv::Rect(r.x * sourceWidth / 640, r.y * sourceHeight / 640,
                                          r.width * sourceWidth / 640, r.height * sourceHeight / 640))
            << i;
    }
}

// Stops at the first step that fails, so infer() does not run on images that preprocess() refused.
bool runBatch(OpenVINODetection& runner, const std::vector<cv::Mat>& images) {
    return runner.preprocess(images) && runner.infer() && runner.postprocess();
}

TEST(NetworkRunnersTest, BatchSizeAboveTheSlotsIsRefusedWithoutReadingTheFile) {
    struct Case {
        const char* runner;
        size_t maxBatch;
        int status;
    };
    // The largest batch is 32 for detection and 1 for the other two; one more gives status 1. A
    // batch of 0 is accepted and loads.
    const Case cases[] = {{"detection", 33, 1}, {"detection", 32, 0},     {"detection", 0, 0},     {"symbols", 2, 1},
                          {"symbols", 1, 0},    {"classification", 2, 1}, {"classification", 1, 0}};
    for (const Case& c : cases) {
        const std::string runner = c.runner;
        // A refused runner must not even try the (missing) file: nothing reaches stderr.
        const std::string path = c.status == 1           ? "/nonexistent.model"
                                 : runner == "detection" ? testNetwork("detection_640x640")
                                 : runner == "symbols"   ? testNetwork("symbols_320x320")
                                                         : testNetwork("classification_28x28");
        ::testing::internal::CaptureStderr();
        // No case expects -1, so a status that was never set cannot pass.
        int status = -1;
        if (runner == "detection") {
            // The runner is a temporary that is built, asked and destroyed while stderr is
            // captured, so output of its destructor would be noticed as well.
            status = OpenVINODetection(path, c.maxBatch, modelKeyWorkingValue, 0, 1).getError();
        } else if (runner == "symbols") {
            status = OpenVINOSymbolsDetection(path, c.maxBatch, modelKeyWorkingValue, 0, 1).getError();
        } else {
            status = OpenVINOClassification(path, c.maxBatch, modelKeyWorkingValue, 0, 1).getError();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << runner << " " << c.maxBatch;
        EXPECT_EQ(status, c.status) << runner << " " << c.maxBatch;
    }
}

TEST(NetworkRunnersTest, FileThatIsNoNetworkFailsLoadingWithTheRuntimeMessage) {
    const std::string garbage = orvex2test::testTempPath("garbage.model");
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // runner opens the file.
    std::ofstream(garbage) << "this file holds no network at all";
    const std::string unscrambled = std::string(ORVEX2_SOURCE_DIR) + "/tests/openvino/detection_640x640.onnx";
    // A path that does not exist, a file of plain text, and a real ONNX network that was not
    // scrambled: all three must end in status 2.
    for (const std::string& path : {std::string("/nonexistent/detection.model"), garbage, unscrambled}) {
        ::testing::internal::CaptureStderr();
        OpenVINODetection runner(path, 1, modelKeyWorkingValue, 0, 1);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(runner.getError(), 2) << path;
        // The runtime's text alone, on one line.
        EXPECT_GT(printed.size(), 1u);
        // The first line break must be the last character. For an empty text both sides would be
        // npos and compare equal, which is why the size is checked before.
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    }
}

TEST(NetworkRunnersTest, PreprocessTakesExactlyMaxBatchImagesOfTheNetworkPixelType) {
    OpenVINODetection runner(testNetwork("detection_640x640"), 1, modelKeyWorkingValue, 0, 1);
    ASSERT_EQ(runner.getError(), 0);
    const cv::Mat image = colourImage(64, 48);
    // For a batch of 1 this tries too few images, too many, an empty one and a grey one. The
    // refusals must leave the runner usable, as the valid image after them is accepted.
    EXPECT_FALSE(runner.preprocess({}));
    EXPECT_FALSE(runner.preprocess({image, image}));
    EXPECT_FALSE(runner.preprocess({cv::Mat()}));
    EXPECT_FALSE(runner.preprocess({cv::Mat(48, 64, CV_8UC1, cv::Scalar(0))}));
    EXPECT_TRUE(runner.preprocess({image}));
    EXPECT_EQ(image.size(), cv::Size(64, 48));  // the caller's image is not resized

    // With a batch of 0 even the empty list is refused, although its length equals the batch.
    OpenVINODetection none(testNetwork("detection_640x640"), 0, modelKeyWorkingValue, 0, 1);
    EXPECT_EQ(none.getError(), 0);
    EXPECT_FALSE(none.preprocess({}));
    EXPECT_FALSE(none.preprocess({image}));
}

TEST(NetworkRunnersTest, DetectionBoxesComeBackInSourcePixelsAboveTheStartingThreshold) {
    // Both modes must give the same boxes on this fixture.
    for (int accuracyMode : {0, 1}) {
        OpenVINODetection runner(testNetwork("detection_640x640"), 1, modelKeyWorkingValue, accuracyMode, 1);
        ASSERT_EQ(runner.getError(), 0);
        EXPECT_EQ(runner.getInputWidth(), 640);
        EXPECT_EQ(runner.getInputHeight(), 640);
        ASSERT_TRUE(runBatch(runner, {colourImage(1920, 1080)}));
        // 0.1 is the starting threshold: the truck scoring exactly 0.1 is dropped.
        expectBoxes(runner.getResult(0), {car, betterPlate, plate, person}, 1920, 1080);
        // Written out as numbers, so that the scaling is not checked by the helper's formula
        // alone: 304 * 1920 / 640 = 912 and 304 * 1080 / 640 = 513.
        EXPECT_EQ(runner.getResult(0)[0].rect, cv::Rect(912, 513, 96, 54));
        expectBoxes(runner.getResult(0), {car, betterPlate, plate, person}, 1920, 1080);  // unchanged by reading

        // The new threshold is set on a loaded runner and must hold for the next run. It is strict
        // too: the plate scoring exactly 0.5 goes, the one at 0.51 stays.
        runner.setConfThreshold(0.5f);
        ASSERT_TRUE(runBatch(runner, {colourImage(640, 640)}));
        expectBoxes(runner.getResult(0), {car, betterPlate});
    }
}

TEST(NetworkRunnersTest, ImagesOfTheInputSizeRunAsTheyAreOrAsContinuousCopies) {
    OpenVINODetection runner(testNetwork("detection_640x640"), 1, modelKeyWorkingValue, 0, 1);
    ASSERT_EQ(runner.getError(), 0);
    const cv::Mat wide = colourImage(700, 640);
    // The second image is a part of a wider one: its rows use 640 * 3 = 1920 bytes but lie 700 * 3
    // = 2100 bytes apart, so it is not continuous and cannot be read as one block.
    const cv::Mat images[] = {colourImage(640, 640), wide(cv::Rect(30, 0, 640, 640))};
    for (const cv::Mat& image : images) {
        ASSERT_TRUE(runBatch(runner, {image})) << image.isContinuous();
        expectBoxes(runner.getResult(0), {car, betterPlate, plate, person});
    }
}

TEST(NetworkRunnersTest, NonSquareNetworkScalesEachAxisByItsOwnSide) {
    OpenVINODetection runner(testNetwork("detection_640x384"), 1, modelKeyWorkingValue, 0, 1);
    ASSERT_EQ(runner.getError(), 0);
    EXPECT_EQ(runner.getInputWidth(), 640);
    EXPECT_EQ(runner.getInputHeight(), 384);
    ASSERT_TRUE(runBatch(runner, {colourImage(1280, 768)}));
    const auto boxes = runner.getResult(0);
    ASSERT_EQ(boxes.size(), 1u);
    // Both axes scale by 2 here, as 768 / 384 = 2. Dividing the height by the width's 640 would
    // put the top near 211 instead of 352.
    EXPECT_EQ(boxes[0].rect, cv::Rect(608, 352, 64, 64));  // (304, 176, 32, 32) at 640 x 384
}

TEST(NetworkRunnersTest, EachSlotHoldsTheBoxesOfItsOwnImage) {
    OpenVINODetection runner(testNetwork("detection_640x640"), 2, modelKeyWorkingValue, 0, 1);
    ASSERT_EQ(runner.getError(), 0);
    // Both slots expect the same fixture boxes, so only the source size tells them apart: the
    // car's top is 513 in slot 0 and 304 * 480 / 640 = 228 in slot 1. Sizes swapped between slots
    // would show.
    ASSERT_TRUE(runBatch(runner, {colourImage(1920, 1080), colourImage(640, 480)}));
    expectBoxes(runner.getResult(0), {car, betterPlate, plate, person}, 1920, 1080);
    expectBoxes(runner.getResult(1), {car, betterPlate, plate, person}, 640, 480);
}

TEST(NetworkRunnersTest, SymbolRunnerReadsItsInputSizeAndUsesThreshold03) {
    // The test sets no threshold, so the runner's own starting value decides which boxes stay.
    OpenVINOSymbolsDetection runner(testNetwork("symbols_320x320"), 1, modelKeyWorkingValue, 0, 1);
    ASSERT_EQ(runner.getError(), 0);
    EXPECT_EQ(runner.getBatch(), 1);
    EXPECT_EQ(runner.getInputWidth(), 320);
    EXPECT_EQ(runner.getInputHeight(), 320);
    ASSERT_TRUE(runner.preprocess({colourImage(320, 320)}));
    ASSERT_TRUE(runner.infer());
    ASSERT_TRUE(runner.postprocess(1));
    const auto boxes = runner.getResult(0);
    ASSERT_EQ(boxes.size(), 1u);  // the box scoring exactly 0.3 is dropped
    EXPECT_EQ(boxes[0].label, 13);
    EXPECT_FLOAT_EQ(boxes[0].prob, 0.8f);
    EXPECT_EQ(boxes[0].rect, cv::Rect(152, 152, 16, 16));
}

TEST(NetworkRunnersTest, ClassifierKeepsTheFirst37Scores) {
    OpenVINOClassification runner(testNetwork("classification_28x28"), 1, modelKeyWorkingValue, 0, 1);
    ASSERT_EQ(runner.getError(), 0);
    EXPECT_EQ(runner.getBatch(), 1);
    EXPECT_FALSE(runner.preprocess({colourImage(20, 40)}));  // grey images only
    // cv::Mat takes rows first, so this image is 20 wide and 40 high. Unlike the colour image
    // before it, it is accepted, although its size is not the 28 x 28 in the fixture's name.
    ASSERT_TRUE(runner.preprocess({cv::Mat(40, 20, CV_8UC1, cv::Scalar(200))}));
    ASSERT_TRUE(runner.infer());
    ASSERT_TRUE(runner.postprocess(1));
    const auto scores = runner.getResult(0);
    ASSERT_EQ(scores.size(), 37u);
    for (size_t i = 0; i < scores.size(); ++i) {
        // The fixture's score i is i / 100, so the last one kept, at index 36, is 0.36. A shifted
        // or reordered list would fail here even with the right length.
        EXPECT_FLOAT_EQ(scores[i], static_cast<float>(i) / 100.0f) << i;
    }
}

}  // namespace
}  // namespace ORVEX2
