// The shipped networks run through the library's own model-file reader, runtime
// layer and runners on the bundled samples.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ModelKey.h"
#include "openvino/OpenVINODetection.h"

namespace {

const std::string sourceDir = ORVEX2_SOURCE_DIR;

nlohmann::json sampleTruth() {
    std::ifstream in(sourceDir + "/samples/texts.json");
    return nlohmann::json::parse(in);
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    return inter / (a.area() + b.area() - inter);
}

TEST(ShippedNetworksTest, DetectorFindsEverySamplePlateAndReportsOnlyPlates) {
    ORVEX2::OpenVINODetection detector(sourceDir + "/data/models/detectionsmall.model", 1,
                                       ORVEX2::modelKeyWorkingValue, 0);
    ASSERT_EQ(detector.getError(), 0);
    detector.setConfThreshold(0.25f);
    const nlohmann::json samples = sampleTruth();
    for (const auto& [name, truth] : samples.items()) {
        const cv::Mat image = cv::imread(sourceDir + "/samples/" + name);
        ASSERT_FALSE(image.empty()) << name;
        ASSERT_TRUE(detector.preprocess({image.clone()}) && detector.infer() && detector.postprocess()) << name;
        const auto& r = truth["rect"];
        const cv::Rect plate(r[0].get<int>(), r[1].get<int>(), r[2].get<int>() - r[0].get<int>(),
                             r[3].get<int>() - r[1].get<int>());
        double best = 0;
        for (const ORVEX2::DetectedObject& box : detector.getResult(0)) {
            EXPECT_EQ(box.label, 0) << name;
            best = std::max(best, overlap(box.rect, plate));
        }
        EXPECT_GE(best, 0.5) << name << ": no detection covers the plate";
    }
}

}  // namespace
