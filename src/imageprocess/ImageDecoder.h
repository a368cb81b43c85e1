#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace ORVEX2 {

// Decodes encoded image bytes (a file's contents) into an 8-bit three-channel
// BGR image, as orvx2AddImage takes them.
class ImageDecoder {
public:
    // Largest image accepted: 100 megapixels, 300 MB once decoded. Far above
    // any camera frame; it keeps a few header bytes that declare a huge image
    // from making the decoder allocate gigabytes.
    static constexpr std::uint64_t kMaxImagePixels = 100'000'000;

    // OX_OK with image set, or OX_ADDIMGCANNTDECODE with image left as it was:
    // no bytes, bytes that do not decode, or a header that declares more than
    // maxPixels pixels (refused before any decoding), or a DICOM file. Formats
    // whose header size is not read here (see ImageHeader) are left to the
    // decoder's own limit.
    static int decode(const unsigned char* bytes, std::size_t count, cv::Mat& image,
                      std::uint64_t maxPixels = kMaxImagePixels);
};

}  // namespace ORVEX2
