#include "imageprocess/ImageDecoder.h"

#include <cstring>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "Orvex2Errors.h"
#include "imageprocess/ImageHeader.h"

namespace ORVEX2 {

namespace {

// DICOM files (medical images) carry "DICM" after a preamble of 128 bytes. The
// DICOM library beneath OpenCV ends the process with a failed assertion on some
// damaged ones, so they are refused before decoding; no camera sends them. Bytes
// that start like JPEG 2000 and carry the marker reach that decoder too.
bool isDicom(const unsigned char* bytes, std::size_t count) {
    constexpr std::size_t kDicomMarkerAt = 128;
    constexpr char kDicomMarker[] = "DICM";
    constexpr std::size_t kDicomMarkerBytes = sizeof(kDicomMarker) - 1;
    return count >= kDicomMarkerAt + kDicomMarkerBytes &&
           std::memcmp(bytes + kDicomMarkerAt, kDicomMarker, kDicomMarkerBytes) == 0;
}

}  // namespace

int ImageDecoder::decode(const unsigned char* bytes, std::size_t count, cv::Mat& image, std::uint64_t maxPixels) {
    if (bytes == nullptr || count == 0) return OX_ADDIMGCANNTDECODE;
    const ImageHeader header = ImageHeader::read(bytes, count);
    if (header.hasSize() && header.pixels() > maxPixels) return OX_ADDIMGCANNTDECODE;
    if (!header.isDecodedBeforeDicom() && isDicom(bytes, count)) return OX_ADDIMGCANNTDECODE;
    cv::Mat decoded;
    try {
        decoded = cv::imdecode(std::vector<unsigned char>(bytes, bytes + count), cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return OX_ADDIMGCANNTDECODE;  // a damaged file may make a decoder throw
    }
    if (decoded.empty()) return OX_ADDIMGCANNTDECODE;
    image = decoded;
    return OX_OK;
}

}  // namespace ORVEX2
