#pragma once

#include <cstddef>
#include <cstdint>

namespace ORVEX2 {

// The image size that encoded image bytes declare in their header, read
// without decoding them. The formats read here are the ones the image decoder
// takes whose size sits in a header of a few bytes: JPEG, PNG, BMP, WebP (in
// its RIFF file or as a bare lossy or lossless bitstream), TIFF, the
// PBM/PGM/PPM/PAM/PFM family, Sun raster and JPEG 2000 (codestream or JP2
// file). Each is recognised by the same leading bytes the decoder checks, so a
// format recognised here is the one the decoder would pick, unless the bytes
// also carry the DICOM marker and the format is one the decoder tries after
// DICOM (see isDecodedBeforeDicom).
class ImageHeader {
public:
    static ImageHeader read(const unsigned char* bytes, std::size_t count);

    // The bytes start like one of the formats above.
    bool isKnownFormat() const { return knownFormat; }
    // The bytes start like one of the formats above whose decoder OpenCV tries
    // before its DICOM decoder, so they are never read as DICOM.
    bool isDecodedBeforeDicom() const { return knownFormat && beforeDicom; }
    // The header of that format was read to its width and height.
    bool hasSize() const { return sizeRead; }
    std::uint64_t getWidth() const { return width; }
    std::uint64_t getHeight() const { return height; }
    // width x height; each is below 2^32, so the product does not overflow.
    std::uint64_t pixels() const { return width * height; }

private:
    bool knownFormat = false;
    bool beforeDicom = false;
    bool sizeRead = false;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

}  // namespace ORVEX2
