/*
 * Runs the object detector on test networks and checks when it returns objects and which error
 * code it reports. The detector tests take their settings from configWith, pass lists made from
 * one shared image and compare both the result and getError. A failed load shows its code before
 * any run, while a refused list or a failing network sets one during detect that later calls must
 * not clear. EmergencyServices is checked for the same pairing of code and result.
 */
#include <gtest/gtest.h>

#include "Orvex2Errors.h"
#include "detection/EmergencyServices.h"
#include "detection/ObjectDetector.h"
#include "modelfile/ModelKey.h"
#include "openvino/TestNetworks.h"

namespace ORVEX2 {
namespace {

DataConfig configWith(const std::string& detectionModel) {
    DataConfig config;
    config.detectionmodelpath = detectionModel;
    config.modelKey = modelKeyWorkingValue;
    return config;
}

// Copies of a cv::Mat share their pixels, so the tests read one buffer and a detector that wrote
// to its input would disturb the later runs. Height and width differ, so swapped axes would show
// in the expected rect.
const cv::Mat image(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));

TEST(ObjectDetectorTest, DetectsWithTheStartingThresholdUntilOneIsSet) {
    ObjectDetector detector(configWith(testNetwork("detection_640x640")), 1);
    ASSERT_EQ(detector.getError(), OX_OK);
    auto objects = detector.detect({image});
    // Asserted before objects[0] is read, since indexing an empty list is undefined.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].size(), 4u);  // 0.9, 0.51, 0.5 and 0.15 pass 0.1
    EXPECT_EQ(objects[0][0].rect, cv::Rect(304, 228, 32, 24));

    detector.setConfThreshold(0.5f);
    objects = detector.detect({image});
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0].size(), 2u);  // 0.5 itself is not above 0.5
    EXPECT_FLOAT_EQ(objects[0][1].prob, 0.51f);
}

TEST(ObjectDetectorTest, NetworkThatDoesNotLoadGives15) {
    ::testing::internal::CaptureStderr();
    // No file, a network whose output is not a row per grid cell, and the symbol
    // network (a grid detector of 14 classes, not 6).
    for (const std::string& path : {std::string(), std::string("/nonexistent/detection.model"),
                                    testNetwork("short_output_32x32"), testNetwork("symbols_320x320")}) {
        ObjectDetector detector(configWith(path), 1);
        EXPECT_EQ(detector.getError(), OX_OPENVINOLOADERROR) << path;
        // After a failed load detect can still be called and gives an empty outer list, not one
        // empty entry per image.
        EXPECT_TRUE(detector.detect({image}).empty()) << path;
    }
    ::testing::internal::GetCapturedStderr();
}

TEST(ObjectDetectorTest, FailedRunKeepsItsCodeForGood) {
    struct Case {
        const char* network;
        std::vector<cv::Mat> images;
        int error;
    };
    const Case cases[] = {
        {"detection_640x640", {image, image}, OX_COPYTOGPUMEMERROR},
        {"detection_640x640", {}, OX_COPYTOGPUMEMERROR},
        {"failing_32x32", {image}, OX_INFERENCEFAIL},
    };
    for (const Case& c : cases) {
        ObjectDetector detector(configWith(testNetwork(c.network)), 1);
        // The load must succeed first, or the code checked below could come from the constructor
        // instead of the run.
        ASSERT_EQ(detector.getError(), OX_OK) << c.network;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(detector.detect(c.images).empty()) << c.network;
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(detector.getError(), c.error) << c.network;
        // The runner reports the failing step's exception; a refused list prints nothing.
        EXPECT_EQ(printed.empty(), c.error == OX_COPYTOGPUMEMERROR) << printed;
        // A later valid run does not reach the network and keeps the code.
        EXPECT_TRUE(detector.detect({image}).empty()) << c.network;
        EXPECT_EQ(detector.getError(), c.error) << c.network;
    }
}

TEST(EmergencyServicesTest, OnlyType0IsAcceptedAndNothingIsDetected) {
    const std::pair<int, int> cases[] = {{0, OX_OK}, {1, OX_WRONGTYPEEMERSERV}, {-1, OX_WRONGTYPEEMERSERV}};
    for (const auto& [type, error] : cases) {
        EmergencyServices services("", type);
        EXPECT_EQ(services.getError(), error) << type;
        // Type 0 returns nothing either, so only the code tells it from a refused type.
        EXPECT_TRUE(services.process({image}).empty()) << type;
    }
}

}  // namespace
}  // namespace ORVEX2
