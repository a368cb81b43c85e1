#include <algorithm>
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

// The WebP decoder also takes a bare lossy or lossless bitstream, without the
// RIFF file around it: such a stream of a few hundred bytes may declare a large
// image, which must be refused by its declared size as a whole file is.
TEST(ImageDecoder, BareWebpBitstreamsKeepThePixelLimit) {
    // The decoder takes a lossy stream whose first partition ends inside its
    // 32-byte signature (a plain image) and a lossless one longer than that (noise).
    const cv::Mat plain(10, 20, CV_8UC3, cv::Scalar(10, 120, 230));
    cv::Mat noise(10, 20, CV_8UC3);
    cv::randu(noise, 0, 256);
    constexpr std::size_t kRiffHeaderBytes = 20;  // "RIFF", size, "WEBP", chunk name and size
    const std::vector<std::pair<cv::Mat, int>> cases = {{plain, 90}, {noise, 101}};  // quality above 100: lossless
    for (const auto& [colour, quality] : cases) {
        std::vector<unsigned char> webp;
        ASSERT_TRUE(cv::imencode(".webp", colour, webp, {cv::IMWRITE_WEBP_QUALITY, quality}));
        const std::vector<unsigned char> bare(webp.begin() + kRiffHeaderBytes, webp.end());
        cv::Mat image;
        EXPECT_EQ(ImageDecoder::decode(bare.data(), bare.size(), image, 200), OX_OK) << quality;
        EXPECT_EQ(image.size(), cv::Size(20, 10)) << quality;
        cv::Mat refused;
        EXPECT_EQ(ImageDecoder::decode(bare.data(), bare.size(), refused, 199), OX_ADDIMGCANNTDECODE) << quality;
        EXPECT_TRUE(refused.empty()) << quality;
    }
}

// A damaged DICOM file on which the DICOM decoder beneath OpenCV fails an
// assertion and ends the process; its preamble may start like JPEG 2000, whose
// decoder OpenCV tries only after the DICOM one.
TEST(ImageDecoder, RefusesDicomFilesBeforeDecoding) {
    const std::vector<unsigned char> dicom = fileBytes("damaged_dicom.dcm");
    ASSERT_FALSE(dicom.empty());
    const std::string preambles[] = {"", std::string("\x00\x00\x00\x0cjP  \r\n\x87\n", 12), "\xff\x4f\xff\x51"};
    for (const std::string& preamble : preambles) {
        std::vector<unsigned char> bytes = dicom;
        std::copy(preamble.begin(), preamble.end(), bytes.begin());
        cv::Mat image;
        EXPECT_EQ(ImageDecoder::decode(bytes.data(), bytes.size(), image), OX_ADDIMGCANNTDECODE) << preamble.size();
    }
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
