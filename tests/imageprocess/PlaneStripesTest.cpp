// Colour images written as float RGB planes in stripes: every split gives exactly
// the planes of one resize of the whole image by OpenCV.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "imageprocess/PlaneStripes.h"

namespace ORVEX2 {
namespace {

// The planes as written before stripes existed: one resize, then R, G and B.
std::vector<float> onePiece(const cv::Mat& bgr, cv::Size planes) {
    cv::Mat resized;
    cv::resize(bgr, resized, planes, 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Mat> channels;
    cv::split(resized, channels);
    std::vector<float> values;
    for (int c = 2; c >= 0; --c) {
        cv::Mat plane;
        channels[static_cast<size_t>(c)].convertTo(plane, CV_32F);
        values.insert(values.end(), plane.begin<float>(), plane.end<float>());
    }
    return values;
}

struct StripeCase {
    cv::Size source;
    cv::Size planes;
    int maxStripes;
    int stripes;
};

class PlaneStripesTest : public testing::TestWithParam<StripeCase> {};

TEST_P(PlaneStripesTest, StripesInAnyOrderGiveTheOnePiecePlanes) {
    const StripeCase& c = GetParam();
    cv::Mat image(c.source, CV_8UC3);
    cv::randu(image, 0, 256);
    PlaneStripes stripes(c.source, c.planes, c.maxStripes);
    ASSERT_EQ(stripes.count(), c.stripes);
    std::vector<float> planes(static_cast<size_t>(c.planes.area()) * 3, -1.0f);
    for (int i = stripes.count() - 1; i >= 0; --i) stripes.write(image, planes.data(), i);
    EXPECT_EQ(planes, onePiece(image, c.planes));
    // The buffers of the stripes serve the next image of the size as well.
    cv::randu(image, 0, 256);
    for (int i = 0; i < stripes.count(); ++i) stripes.write(image, planes.data(), i);
    EXPECT_EQ(planes, onePiece(image, c.planes));
}

INSTANTIATE_TEST_SUITE_P(
    Splits, PlaneStripesTest,
    testing::Values(StripeCase{{320, 320}, {320, 320}, 4, 4},      // rows of an image of the planes' size
                    StripeCase{{2, 2}, {2, 2}, 4, 1},              // too few rows to split
                    StripeCase{{1920, 1080}, {640, 384}, 4, 4},    // columns: three times as wide
                    StripeCase{{1280, 720}, {640, 384}, 8, 8},     // twice as wide
                    StripeCase{{3840, 2160}, {640, 384}, 3, 3},    // six times, uneven stripes
                    StripeCase{{1280, 200}, {640, 384}, 2, 2},     // wider, but enlarged in height
                    StripeCase{{1000, 700}, {640, 384}, 4, 1},     // no whole ratio: one piece
                    StripeCase{{640, 384}, {1280, 768}, 4, 1},     // enlarged: one piece
                    StripeCase{{1920, 1080}, {640, 384}, 1, 1}));  // one stripe asked for

}  // namespace
}  // namespace ORVEX2
