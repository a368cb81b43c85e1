/*
 * Checks the width and height that ImageHeader reads from encoded image bytes. Ordinary files come
 * from OpenCV's encoders through encoded, while odd and damaged headers are written out byte by
 * byte; both reach the reader through headerOf. The tests keep two answers apart: isKnownFormat
 * says that the format was recognised, hasSize that its dimensions could be read. A known format
 * may therefore have no size, and dimensions are compared only once hasSize holds.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imageprocess/ImageHeader.h"

namespace ORVEX2 {
namespace {

ImageHeader headerOf(const std::vector<unsigned char>& bytes) { return ImageHeader::read(bytes.data(), bytes.size()); }

ImageHeader headerOf(const std::string& bytes) {
    return ImageHeader::read(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::vector<unsigned char> encoded(const std::string& extension, const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a function
    // with a result cannot do.
    EXPECT_TRUE(cv::imencode(extension, image, bytes)) << extension;
    return bytes;
}

TEST(ImageHeader, ReadsTheSizeOfEveryFormatItKnows) {
    // JPEG 2000 needs 32 pixels each way
    const cv::Mat colour(33, 37, CV_8UC3, cv::Scalar(10, 120, 230));
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Mat floats;
    // Scales 0 to 255 down to 0 to 1 for the .pfm case, the only one encoded from floats: 230
    // becomes about 0.9.
    colour.convertTo(floats, CV_32FC3, 1.0 / 255);
    const std::vector<std::pair<std::string, cv::Mat>> cases = {
        {".jpg", colour}, {".png", colour}, {".bmp", colour}, {".webp", colour}, {".tiff", colour}, {".ppm", colour},
        {".pgm", grey},   {".pbm", grey},   {".pam", colour}, {".pfm", floats},  {".ras", colour},  {".jp2", colour},
    };
    for (const auto& [extension, image] : cases) {
        const ImageHeader header = headerOf(encoded(extension, image));
        EXPECT_TRUE(header.isKnownFormat()) << extension;
        // A failing ASSERT leaves the whole test, so the formats after the first one without a
        // size are not tried.
        ASSERT_TRUE(header.hasSize()) << extension;
        EXPECT_EQ(header.getWidth(), 37u) << extension;
        EXPECT_EQ(header.getHeight(), 33u) << extension;
    }
}

TEST(ImageHeader, ReadsHeadersAsTheDecodersDo) {
    // Makes 18 bytes, ending in the little-endian info header size 0x28, which is 40; the case
    // appends width and height directly after it. The explicit length of 4 keeps the zero bytes,
    // at which a plain literal would end.
    const std::string bmpInfo = std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
    struct Case {
        const char* what;
        std::string bytes;
        uint64_t width, height;
    };
    // The bytes follow each format's own layout. JPEG is big-endian with the height first: 27 11
    // is 10001 and 4e 21 is 20001. BMP is little-endian: ef d8 ff ff is -10001, which gives 10001
    // rows. Lossless WebP packs width and height, each less one, into 14 bits: 46 01 08 02 holds
    // 326 and 2080, so 327 by 2081. In the pfm case, -4294957295 cut to 32 bits gains 4294967296
    // and becomes 10001.
    const std::vector<Case> cases = {
        {"jpeg: segments, stray bytes and fill bytes before the frame",
         std::string("\xff\xd8\xff\xe0\x00\x04xx"
                     "ab\xff\xff\xff\xc2\x00\x0b\x08\x27\x11\x4e\x21",
                     21),
         20001, 10001},
        {"jpeg: a segment length below 2 skips only the length",
         std::string("\xff\xd8\xff\xe7\x00\x00"
                     "\xff\xc0\x00\x11\x08\x27\x11\x4e\x21",
                     15),
         20001, 10001},
        {"bmp: a negative height stores rows top-down", bmpInfo + std::string("\x10\x27\0\0\xef\xd8\xff\xff", 8), 10000,
         10001},
        {"bmp: the old 12-byte header",
         std::string("BM") + std::string(12, '\0') + std::string("\x0c\0\0\0\x10\x27\x11\x27", 8), 10000, 10001},
        {"tiff: big-endian, a byte-sized width",
         std::string("MM\0\x2a\0\0\0\x08\0\x02"
                     "\x01\x00\0\x01\0\0\0\x01\x7f\0\0\0"
                     "\x01\x01\0\x04\0\0\0\x01\0\x01\0\0",
                     34),
         127, 65536},
        {"pgm: comments between the numbers", "P5\n# made by hand\n 20001 #w\n10001\n255\n", 20001, 10001},
        {"pbm: a byte that is no digit is passed over", "P4\f4P7\n", 4, 7},
        {"pbm: the byte that ends a number goes with it, a \"#\" too", "P4\n3#2\n", 3, 2},
        {"pfm: numbers end at white space only and are read as atoi reads them", "PF\n3R4 2e1\n-1\n", 3, 2},
        {"pfm: a sign, and a value cut to 32 bits", "Pf\n+20001\t-4294957295\n-1\n", 20001, 10001},
        {"pfm: an empty number and one beyond a long are no size", "PF\n 99999999999999999999\n", 0, 0},
        {"pam", "P7\nWIDTH 20001\n# c\nHEIGHT 10001\nDEPTH 3\nMAXVAL 255\nENDHDR\n", 20001, 10001},
        {"webp: lossless", std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f\xff\xff\xff\x0f", 25) + std::string(7, '\0'),
         16384, 16384},
        {"webp: a bare lossless bitstream", std::string("\x2f\x46\x01\x08\x02", 5) + std::string(27, '\xc8'), 327,
         2081},
        {"webp: a bare lossy key frame",
         std::string("\x50\x02\x00\x9d\x01\x2a\x11\x27\x89\x13", 10) + std::string(22, '\0'), 10001, 5001},
    };
    for (const Case& c : cases) {
        const ImageHeader header = headerOf(c.bytes);
        // Asserted for the pfm case of 0 by 0 as well, so hasSize does not promise dimensions
        // above zero.
        ASSERT_TRUE(header.hasSize()) << c.what;
        EXPECT_EQ(header.getWidth(), c.width) << c.what;
        EXPECT_EQ(header.getHeight(), c.height) << c.what;
    }
}

TEST(ImageHeader, TruncatedAndDamagedHeadersGiveNoSize) {
    // The last entry is split before "ftyp" because f is a hex digit and would be drawn into the
    // escape in front of it.
    const std::vector<std::string> known = {
        std::string("\xff\xd8\xff\xe0\x00\x00", 6),  // a segment length below 2 must not loop
        std::string("\xff\xd8\xff\xc0\x00\x11\x08", 7),
        std::string("\xff\xd8\xff\xda", 4),  // scan data before any frame
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18),
        "BM\0\0",
        std::string("II\x2a\0\xff\xff\xff\xff", 8),  // directory beyond the end
        "P6\n20 x\n",                                // no height
        std::string("\x00\x00\x00\x0cjP  \r\n\x87\n\x00\x00\x00\x00"
                    "ftyp",
                    20),  // a box of length 0, no codestream
    };
    for (const std::string& bytes : known) {
        const ImageHeader header = headerOf(bytes);
        // The format must still be recognised: ImageDecodeFuzz aborts when an image of a known
        // format decodes without a size having been read.
        EXPECT_TRUE(header.isKnownFormat()) << bytes;
        EXPECT_FALSE(header.hasSize()) << bytes;
    }
    // A bare WebP bitstream has no file mark, so one wrong field makes it unknown. Against the
    // accepted streams above, 0x22 instead of 0x02 sets version 1, 0x51 sets the lowest bit, which
    // means no key frame, and 0x40 lacks the show bit of 0x50.
    for (const std::string& bytes :
         {std::string(), std::string("GIF89a"), std::string("P8\n1 1\n"), std::string("RIFF"),
          std::string("\x2f\x46\x01\x08\x22", 5) + std::string(27, '\0'),                       // lossless, version 1
          std::string("\x51\x02\x00\x9d\x01\x2a\x21\x4e\x11\x67", 10) + std::string(22, '\0'),  // no key frame
          std::string("\x40\x02\x00\x9d\x01\x2a\x21\x4e\x11\x67", 10) + std::string(22, '\0'),  // not shown
          std::string("\x50\x02\x00\x9d\x01\x2a", 6)}) {  // shorter than the signature
        EXPECT_FALSE(headerOf(bytes).isKnownFormat()) << bytes;
    }
}

}  // namespace
}  // namespace ORVEX2
