// libFuzzer target: the decoding of encoded image bytes that orvx2AddImage
// does, with its header check. Any crash or sanitizer report is a fault, and so
// is an image that decodes although its header, in a format the header reader
// knows, was not read or declares another number of pixels: then the pixel
// limit could be passed by.

#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "FuzzText.h"
#include "Orvex2Errors.h"
#include "imageprocess/ImageDecoder.h"
#include "imageprocess/ImageHeader.h"

namespace {

// A lower limit than the library's keeps every run small and fast; the check
// is the same.
const uint64_t kFuzzMaxPixels = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // OpenCV's own limit, for the formats whose header is not read here.
    setenv("CV_IO_MAX_IMAGE_PIXELS", "262144", 1);
    cv::setNumThreads(0);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    fuzz_text::silenceStandardError();  // the decoders' complaints about damaged files
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ORVEX2::ImageHeader header = ORVEX2::ImageHeader::read(data, size);
    cv::Mat image;
    const int code = ORVEX2::ImageDecoder::decode(data, size, image, kFuzzMaxPixels);
    if (code != ORVEX2::OX_OK) return 0;
    if (image.type() != CV_8UC3 || image.total() > kFuzzMaxPixels) std::abort();
    if (header.isKnownFormat() && (!header.hasSize() || header.pixels() != image.total())) std::abort();
    return 0;
}
