#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "Orvex2Errors.h"
#include "imageprocess/ImageDecoder.h"

namespace ORVEX2 {
namespace {

std::vector<unsigned char> fileBytes(const std::string& name) {
    std::ifstream file(std::string(ORVEX2_SOURCE_DIR) + "/tests/imageprocess/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ImageDecoder, DecodesToThreeChannelsUpToThePixelLimit) {
    std::vector<unsigned char> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(10, 20, CV_8UC1, cv::Scalar(7)), png));
    cv::Mat image;
    EXPECT_EQ(ImageDecoder::decode(png.data(), png.size(), image, 200), OX_OK);
    EXPECT_EQ(image.type(), CV_8UC3);
    EXPECT_EQ(image.size(), cv::Size(20, 10));

    cv::Mat kept(1, 1, CV_8UC3);
    EXPECT_EQ(ImageDecoder::decode(png.data(), png.size(), kept, 199), OX_ADDIMGCANNTDECODE);
    EXPECT_EQ(kept.size(), cv::Size(1, 1)) << "a refused image leaves the output as it was";
}

TEST(ImageDecoder, RefusesAValidImageOfMoreThanTheLimitBeforeDecoding) {
    const std::vector<unsigned char> png = fileBytes("large_10000x10001.png");  // 100 010 000 pixels
    ASSERT_FALSE(png.empty());
    cv::Mat image;
    EXPECT_EQ(ImageDecoder::decode(png.data(), png.size(), image), OX_ADDIMGCANNTDECODE);
    EXPECT_TRUE(image.empty());
}

// A damaged DICOM file on which the DICOM decoder beneath OpenCV fails an
// assertion and ends the process.
TEST(ImageDecoder, RefusesDicomFilesBeforeDecoding) {
    const std::vector<unsigned char> dicom = fileBytes("damaged_dicom.dcm");
    ASSERT_FALSE(dicom.empty());
    cv::Mat image;
    EXPECT_EQ(ImageDecoder::decode(dicom.data(), dicom.size(), image), OX_ADDIMGCANNTDECODE);
}

TEST(ImageDecoder, RefusesNoBytesAndBytesThatDoNotDecode) {
    const unsigned char text[] = "not an image";
    cv::Mat image;
    EXPECT_EQ(ImageDecoder::decode(nullptr, 10, image), OX_ADDIMGCANNTDECODE);
    EXPECT_EQ(ImageDecoder::decode(text, 0, image), OX_ADDIMGCANNTDECODE);
    EXPECT_EQ(ImageDecoder::decode(text, sizeof(text), image), OX_ADDIMGCANNTDECODE);
}

}  // namespace
}  // namespace ORVEX2
