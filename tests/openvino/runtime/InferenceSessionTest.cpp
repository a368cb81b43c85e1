// The runtime layer of the backend this build runs networks on: ONNX networks read
// from memory, the pixel conversions of the two input kinds and the fixed input
// shape. Both backends pass the same tests.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "openvino/runtime/InferenceSession.h"

namespace ORVEX2 {
namespace {

std::string onnxText(const std::string& name) {
    std::ifstream file(std::string(ORVEX2_SOURCE_DIR) + "/tests/openvino/" + name + ".onnx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<float> outputOf(InferenceSession& session, const cv::Mat& image) {
    const SessionOutput output = session.run(image);
    return std::vector<float>(output.data, output.data + output.count);
}

// The failure text of creating a session, empty when it is created.
std::string creationFailure(const std::string& model, NetworkInput input) {
    try {
        InferenceSession::create(model, input, 1);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(InferenceSessionTest, ColourImagesBecomeFloatRgbPlanes) {
    const auto session = InferenceSession::create(onnxText("flatten_nchw_2x2"), NetworkInput::colourImage, 1);
    EXPECT_EQ(session->imageSize(), cv::Size(2, 2));
    // Pixel k holds blue 10k + 1, green 10k + 2 and red 10k + 3; the last one is 255.
    uint8_t pixels[] = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 255};
    const cv::Mat image(2, 2, CV_8UC3, pixels);
    const std::vector<float> planes{3, 13, 23, 255, 2, 12, 22, 32, 1, 11, 21, 31};
    EXPECT_EQ(outputOf(*session, image), planes);
    // Each run converts its own image: nothing of the last one is left over.
    const cv::Mat black(2, 2, CV_8UC3, cv::Scalar(0, 0, 0));
    EXPECT_EQ(outputOf(*session, black), std::vector<float>(12, 0.0f));
    EXPECT_EQ(outputOf(*session, image), planes);
}

TEST(InferenceSessionTest, GreyImagesKeepTheirLayoutAndValues) {
    const auto session = InferenceSession::create(onnxText("flatten_nhwc_2x2"), NetworkInput::greyImage, 1);
    EXPECT_EQ(session->imageSize(), cv::Size(2, 2));
    uint8_t pixels[] = {0, 100, 200, 255};
    EXPECT_EQ(outputOf(*session, cv::Mat(2, 2, CV_8UC1, pixels)), (std::vector<float>{0, 100, 200, 255}));
}

TEST(InferenceSessionTest, NetworksOfAnotherInputShapeAreRefused) {
    struct Case {
        const char* network;
        NetworkInput input;
        const char* failure;
    };
    const Case cases[] = {
        {"flatten_open_batch", NetworkInput::greyImage, "dynamic shape"},
        {"flatten_nhwc_2x2", NetworkInput::colourImage, "one image of 3 channels"},
        {"flatten_nchw_2x2", NetworkInput::greyImage, "one image of 1 channel"},
        {"flatten_huge", NetworkInput::colourImage, "larger than 8192 pixels a side"},
    };
    for (const Case& c : cases) {
        const std::string failure = creationFailure(onnxText(c.network), c.input);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << c.network << ": " << failure;
    }
}

TEST(InferenceSessionTest, DataThatIsNoOnnxNetworkIsRefusedOnOneLine) {
    for (const std::string& text : {std::string(), std::string("no network here")}) {
        const std::string failure = creationFailure(text, NetworkInput::colourImage);
        EXPECT_FALSE(failure.empty()) << "read: " << text;
        EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
    }
}

// A colour image of another size is resized as OpenCV resizes it; a part of a
// larger image is read as the part alone.
TEST(InferenceSessionTest, ColourImagesOfAnySizeAreResizedToTheInput) {
    const auto session = InferenceSession::create(onnxText("flatten_nchw_2x2"), NetworkInput::colourImage, 1);
    cv::Mat large(4, 6, CV_8UC3);
    cv::randu(large, 0, 256);
    cv::Mat resized;
    cv::resize(large, resized, cv::Size(2, 2), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(outputOf(*session, large), outputOf(*session, resized));
    const cv::Mat part = large(cv::Rect(1, 1, 2, 2));
    ASSERT_FALSE(part.isContinuous());
    EXPECT_EQ(outputOf(*session, part), outputOf(*session, part.clone()));
}

TEST(InferenceSessionTest, ImagesOfAnotherTypeAndGreyImagesOfAnotherSizeFailTheRun) {
    const auto colour = InferenceSession::create(onnxText("flatten_nchw_2x2"), NetworkInput::colourImage, 1);
    for (const cv::Mat& image : {cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)), cv::Mat()}) {
        EXPECT_THROW(colour->run(image), std::exception) << image.size() << " " << image.type();
    }
    const auto grey = InferenceSession::create(onnxText("flatten_nhwc_2x2"), NetworkInput::greyImage, 1);
    const cv::Mat wide(3, 4, CV_8UC1, cv::Scalar(7));
    for (const cv::Mat& image : {cv::Mat(3, 3, CV_8UC1, cv::Scalar(0)), cv::Mat(2, 2, CV_8UC3, cv::Scalar(0, 0, 0)),
                                 wide(cv::Rect(0, 0, 2, 2)), cv::Mat()}) {
        EXPECT_THROW(grey->run(image), std::exception) << image.size() << " " << image.type();
    }
    EXPECT_EQ(outputOf(*grey, wide(cv::Rect(0, 0, 2, 2)).clone()).size(), 4u);
}

}  // namespace
}  // namespace ORVEX2
