#include "imageprocess/ImageHeader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

namespace ORVEX2 {

namespace {

struct Size {
    std::uint64_t width;
    std::uint64_t height;
};
using MaybeSize = std::optional<Size>;

// Bounds-checked reads from the encoded bytes: a read past the end gives
// nothing instead of touching memory after the bytes.
class ByteView {
public:
    ByteView(const unsigned char* data, std::size_t size) : data(data), size(size) {}

    std::size_t length() const { return size; }
    bool has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
    unsigned char at(std::size_t position) const { return data[position]; }
    bool matches(std::size_t at, const char* text, std::size_t count) const {
        return has(at, count) && std::memcmp(data + at, text, count) == 0;
    }
    // Unsigned integers of count bytes (at most 8); the caller checks has().
    std::uint64_t bigEndian(std::size_t at, std::size_t count) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value << 8 | data[at + i];
        return value;
    }
    std::uint64_t littleEndian(std::size_t at, std::size_t count) const {
        std::uint64_t value = 0;
        for (std::size_t i = count; i > 0; --i) value = value << 8 | data[at + i - 1];
        return value;
    }

private:
    const unsigned char* data;
    std::size_t size;
};

// A 32-bit field the decoder reads as a signed int: negative sizes decode to
// nothing, so they count as 0 pixels.
std::uint64_t signed32(std::uint64_t value) { return value >= 0x80000000u ? 0 : value; }

bool isSpace(unsigned char c) { return std::isspace(c) != 0; }

// ---- JPEG: the first start-of-frame marker, after any other segments.
bool isStartOfFrame(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isStandaloneMarker(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

MaybeSize jpegSize(const ByteView& bytes) {
    std::size_t at = 2;
    while (true) {
        // As the decoder does: bytes before a marker are skipped, and so are
        // fill bytes 0xFF; 0xFF 0x00 is no marker.
        while (at < bytes.length() && bytes.at(at) != 0xFF) ++at;
        while (at < bytes.length() && bytes.at(at) == 0xFF) ++at;
        if (at >= bytes.length()) return std::nullopt;
        const unsigned char marker = bytes.at(at++);
        if (marker == 0x00 || isStandaloneMarker(marker)) continue;
        if (isStartOfFrame(marker)) {
            if (!bytes.has(at, 7)) return std::nullopt;
            return Size{bytes.bigEndian(at + 5, 2), bytes.bigEndian(at + 3, 2)};
        }
        if (marker == 0xD9 || marker == 0xDA || !bytes.has(at, 2)) return std::nullopt;  // image end or data first
        // A length below 2 skips nothing but the length itself, as the decoder
        // reads it; the marker scan goes on from there.
        at += std::max<std::size_t>(bytes.bigEndian(at, 2), 2);
    }
}

// ---- PNG: the header chunk comes first.
MaybeSize pngSize(const ByteView& bytes) {
    if (!bytes.matches(12, "IHDR", 4) || !bytes.has(16, 8)) return std::nullopt;
    return Size{bytes.bigEndian(16, 4), bytes.bigEndian(20, 4)};
}

// ---- BMP: the info header (40 bytes and longer forms) or the old 12-byte one.
MaybeSize bmpSize(const ByteView& bytes) {
    if (!bytes.has(14, 4)) return std::nullopt;
    const std::uint64_t headerSize = bytes.littleEndian(14, 4);
    if (headerSize == 12 && bytes.has(18, 4)) return Size{bytes.littleEndian(18, 2), bytes.littleEndian(20, 2)};
    if (headerSize < 36 || !bytes.has(18, 8)) return std::nullopt;
    // A negative height marks rows stored top-down.
    const auto height = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes.littleEndian(22, 4)));
    const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    return Size{signed32(bytes.littleEndian(18, 4)), static_cast<std::uint64_t>(rows)};
}

// ---- WebP: the extended header's canvas, or the lossy or lossless frame.
// A RIFF file's first chunk holds the same bitstream that the decoder also
// takes bare, from kRiffChunkData on.
const std::size_t kRiffChunkData = 20;
const unsigned char kLosslessSignature = 0x2F;
const char kLossyStartCode[] = "\x9d\x01\x2a";

// A lossless stream's size: after its signature byte, 14 bits each of the
// width and the height less one.
Size losslessStreamSize(const ByteView& bytes, std::size_t at) {
    const std::uint64_t bits = bytes.littleEndian(at + 1, 4);
    return Size{1 + (bits & 0x3FFF), 1 + (bits >> 14 & 0x3FFF)};
}

// A lossy key frame's size: after the three-byte frame tag and the start
// code, 14 bits each of the width and the height.
Size lossyStreamSize(const ByteView& bytes, std::size_t at) {
    return Size{bytes.littleEndian(at + 6, 2) & 0x3FFF, bytes.littleEndian(at + 8, 2) & 0x3FFF};
}

MaybeSize webpSize(const ByteView& bytes) {
    if (bytes.matches(12, "VP8X", 4) && bytes.has(24, 6)) {
        return Size{1 + bytes.littleEndian(24, 3), 1 + bytes.littleEndian(27, 3)};
    }
    if (bytes.matches(12, "VP8 ", 4) && bytes.matches(kRiffChunkData + 3, kLossyStartCode, 3) &&
        bytes.has(kRiffChunkData + 6, 4)) {
        return lossyStreamSize(bytes, kRiffChunkData);
    }
    if (bytes.matches(12, "VP8L", 4) && bytes.has(kRiffChunkData, 5) &&
        bytes.at(kRiffChunkData) == kLosslessSignature) {
        return losslessStreamSize(bytes, kRiffChunkData);
    }
    return std::nullopt;
}

// ---- WebP bitstreams without the RIFF container, which the decoder takes as
// well: it looks at the first kWebpSignatureBytes bytes as a whole file, so a
// lossless stream opens with its signature byte and version 0, and a lossy one
// with a shown key frame whose first partition ends inside those bytes.
const std::size_t kWebpSignatureBytes = 32;

bool isRawLosslessWebp(const ByteView& bytes) {
    return bytes.has(0, kWebpSignatureBytes) && bytes.at(0) == kLosslessSignature && bytes.at(4) >> 5 == 0;
}

bool isRawLossyWebp(const ByteView& bytes) {
    if (!bytes.has(0, kWebpSignatureBytes) || !bytes.matches(3, kLossyStartCode, 3)) return false;
    const std::uint64_t bits = bytes.littleEndian(0, 3);
    const bool keyFrame = (bits & 1) == 0, shown = (bits >> 4 & 1) == 1;
    const std::uint64_t profile = bits >> 1 & 7, firstPartition = bits >> 5;
    const Size frame = lossyStreamSize(bytes, 0);
    return keyFrame && shown && profile <= 3 && firstPartition < kWebpSignatureBytes && frame.width > 0 &&
           frame.height > 0;
}

// ---- TIFF: the width and length tags of the first directory.
class TiffReader {
public:
    explicit TiffReader(const ByteView& bytes) : bytes(bytes), little(bytes.at(0) == 'I') {}

    MaybeSize size() const {
        if (!bytes.has(4, 4)) return std::nullopt;
        const std::uint64_t directory = number(4, 4);
        if (!bytes.has(directory, 2)) return std::nullopt;
        const std::uint64_t entries = number(directory, 2);
        std::optional<std::uint64_t> width;
        std::optional<std::uint64_t> length;
        for (std::uint64_t i = 0; i < entries && bytes.has(directory + 2 + 12 * i, 12); ++i) {
            const std::size_t entry = directory + 2 + 12 * i;
            const std::uint64_t tag = number(entry, 2);
            // the first entry of a tag counts, later copies are ignored
            if (tag == kImageWidth && !width) width = value(entry);
            if (tag == kImageLength && !length) length = value(entry);
        }
        if (!width || !length || !*width || !*length) return std::nullopt;
        return Size{*width, *length};
    }

private:
    static constexpr std::uint64_t kImageWidth = 256;
    static constexpr std::uint64_t kImageLength = 257;

    std::uint64_t number(std::size_t at, std::size_t count) const {
        return little ? bytes.littleEndian(at, count) : bytes.bigEndian(at, count);
    }

    // The single value of an entry as an unsigned size, or 0 (refused by the
    // decoder too) for a list, a negative value or a type a size cannot have.
    std::optional<std::uint64_t> value(std::size_t entry) const {
        const std::uint64_t type = number(entry + 2, 2);
        if (number(entry + 4, 4) != 1) return 0;
        const std::size_t at = entry + 8;
        switch (type) {
            case 1: return number(at, 1);                                // byte
            case 3: return number(at, 2);                                // short
            case 4: return number(at, 4);                                // long
            case 6: return number(at, 1) >= 0x80 ? 0 : number(at, 1);    // signed byte
            case 8: return number(at, 2) >= 0x8000 ? 0 : number(at, 2);  // signed short
            case 9: return signed32(number(at, 4));                      // signed long
            default: return std::nullopt;
        }
    }

    const ByteView& bytes;
    bool little;
};

// ---- PBM/PGM/PPM: decimal numbers after the magic. As the decoder reads
// them, "#" starts a comment up to the line end, any other byte that is no
// digit is passed over, and the byte that ends a number goes with it.
class NumberReader {
public:
    NumberReader(const ByteView& bytes, std::size_t at) : bytes(bytes), at(at) {}

    std::optional<std::uint64_t> next() {
        while (at < bytes.length() && !std::isdigit(bytes.at(at))) {
            if (bytes.at(at) == '#') {
                while (at < bytes.length() && bytes.at(at) != '\n' && bytes.at(at) != '\r') ++at;
            }
            ++at;
        }
        if (at >= bytes.length()) return std::nullopt;
        std::uint64_t value = 0;
        while (at < bytes.length() && std::isdigit(bytes.at(at))) {
            value = value * 10 + (bytes.at(at++) - '0');
            if (value > kMaxNumber) return std::nullopt;  // the decoder refuses numbers beyond an int
        }
        ++at;
        return value;
    }

private:
    static constexpr std::uint64_t kMaxNumber = 0x7FFFFFFF;

    const ByteView& bytes;
    std::size_t at;
};

MaybeSize numberPairSize(const ByteView& bytes) {
    NumberReader numbers(bytes, 2);
    const auto width = numbers.next();
    const auto height = width ? numbers.next() : std::nullopt;
    if (!height) return std::nullopt;
    return Size{*width, *height};
}

// ---- PFM: after "PF" or "Pf" and a line break, the width and the height are
// each read up to the next white-space byte (an empty one is 0) and converted as
// C's atoi does: a sign, the leading digits, the value held at the range of a
// long and then cut to an int. The decoder fails on bytes above 127 there and on
// sizes below 1.
class PfmNumberReader {
public:
    explicit PfmNumberReader(const ByteView& bytes) : bytes(bytes) {}

    std::optional<std::uint64_t> next() {
        const std::size_t start = at;
        while (at < bytes.length() && at - start < kMaxTokenBytes && !isSpace(bytes.at(at))) {
            if (bytes.at(at) > kMaxTokenByte) return std::nullopt;
            ++at;
        }
        if (at >= bytes.length()) return std::nullopt;
        const std::size_t end = at;
        if (end - start < kMaxTokenBytes) ++at;  // the white space that ends it
        return sizeOf(start, end);
    }

private:
    static constexpr std::size_t kMaxTokenBytes = 2048;
    static constexpr unsigned char kMaxTokenByte = 127;
    static constexpr std::uint64_t kLongMagnitude = std::uint64_t{1} << 63;

    // atoi of the bytes [start, end) as a size: what an int of it gives, 0 when
    // that is not positive.
    std::uint64_t sizeOf(std::size_t start, std::size_t end) const {
        std::size_t i = start;
        const bool negative = i < end && bytes.at(i) == '-';
        if (i < end && (bytes.at(i) == '-' || bytes.at(i) == '+')) ++i;
        std::uint64_t magnitude = 0;
        bool held = false;  // beyond a long: held at its least or greatest value
        for (; i < end && std::isdigit(bytes.at(i)); ++i) {
            if (magnitude > (kLongMagnitude - (bytes.at(i) - '0')) / 10) held = true;
            if (!held) magnitude = magnitude * 10 + (bytes.at(i) - '0');
        }
        if (held || (!negative && magnitude == kLongMagnitude)) return 0;  // the held values cut to -1 or 0
        const std::uint64_t value = negative ? 0 - magnitude : magnitude;
        const auto asInt = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        return asInt > 0 ? static_cast<std::uint64_t>(asInt) : 0;
    }

    const ByteView& bytes;
    std::size_t at = 3;
};

MaybeSize pfmSize(const ByteView& bytes) {
    if (!bytes.has(0, 3) || bytes.at(2) != '\n') return std::nullopt;
    PfmNumberReader numbers(bytes);
    const auto width = numbers.next();
    const auto height = width ? numbers.next() : std::nullopt;
    if (!height) return std::nullopt;
    return Size{*width, *height};
}

// ---- PAM: "WIDTH n" and "HEIGHT n" lines up to "ENDHDR".
std::optional<std::uint64_t> decimal(const std::string& text) {
    const ByteView bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return NumberReader(bytes, 0).next();
}

MaybeSize pamSize(const ByteView& bytes) {
    const char* const blanks = " \t\r\v\f";
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    std::size_t at = 3;
    while (at < bytes.length()) {
        std::string line;
        while (at < bytes.length() && bytes.at(at) != '\n') line += static_cast<char>(bytes.at(at++));
        ++at;
        const std::size_t start = line.find_first_not_of(blanks);
        if (start == std::string::npos || line[start] == '#') continue;
        const std::size_t keyEnd = std::min(line.find_first_of(blanks, start), line.size());
        const std::string key = line.substr(start, keyEnd - start);
        if (key == "ENDHDR") break;
        if (key == "WIDTH") width = decimal(line.substr(keyEnd));
        if (key == "HEIGHT") height = decimal(line.substr(keyEnd));
    }
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

// ---- Sun raster: fixed big-endian header.
MaybeSize sunRasterSize(const ByteView& bytes) {
    if (!bytes.has(4, 8)) return std::nullopt;
    return Size{signed32(bytes.bigEndian(4, 4)), signed32(bytes.bigEndian(8, 4))};
}

// ---- JPEG 2000: the size marker right after the codestream start; a JP2 file
// holds the codestream in its "jp2c" box.
MaybeSize codestreamSize(const ByteView& bytes, std::size_t at) {
    if (!bytes.matches(at, "\xff\x4f\xff\x51", 4) || !bytes.has(at + 8, 16)) return std::nullopt;
    const std::uint64_t right = bytes.bigEndian(at + 8, 4);
    const std::uint64_t bottom = bytes.bigEndian(at + 12, 4);
    const std::uint64_t left = bytes.bigEndian(at + 16, 4);
    const std::uint64_t top = bytes.bigEndian(at + 20, 4);
    if (left >= right || top >= bottom) return std::nullopt;
    return Size{right - left, bottom - top};
}

MaybeSize jp2Size(const ByteView& bytes) {
    std::size_t at = 0;
    while (bytes.has(at, 8)) {
        std::uint64_t boxLength = bytes.bigEndian(at, 4);
        std::size_t header = 8;
        if (boxLength == 1) {
            if (!bytes.has(at, 16)) return std::nullopt;
            boxLength = bytes.bigEndian(at + 8, 8);
            header = 16;
        }
        if (bytes.matches(at + 4, "jp2c", 4)) return codestreamSize(bytes, at + header);
        if (boxLength == 0 || boxLength < header || !bytes.has(at, boxLength)) return std::nullopt;
        at += boxLength;
    }
    return std::nullopt;
}

MaybeSize j2kSize(const ByteView& bytes) { return codestreamSize(bytes, 0); }

// ---- Recognition by the leading bytes the decoder checks.
bool isPnmMagic(const ByteView& bytes, const char* letters) {
    return bytes.has(0, 3) && bytes.at(0) == 'P' && bytes.at(1) != 0 && std::strchr(letters, bytes.at(1)) &&
           isSpace(bytes.at(2));
}

struct Format {
    bool (*recognise)(const ByteView&);
    MaybeSize (*size)(const ByteView&);
    // OpenCV tries this format's decoder before its DICOM decoder (JPEG 2000's
    // comes after it, so JPEG 2000 bytes with the DICOM marker go to DICOM).
    bool beforeDicom = true;
};

const Format kFormats[] = {
    {[](const ByteView& b) { return b.matches(0, "BM", 2); }, bmpSize},
    {[](const ByteView& b) { return b.matches(0, "\xff\xd8\xff", 3); }, jpegSize},
    {[](const ByteView& b) {
         return b.has(0, kWebpSignatureBytes) && b.matches(0, "RIFF", 4) && b.matches(8, "WEBP", 4);
     },
     webpSize},
    {isRawLosslessWebp, [](const ByteView& b) -> MaybeSize { return losslessStreamSize(b, 0); }},
    {isRawLossyWebp, [](const ByteView& b) -> MaybeSize { return lossyStreamSize(b, 0); }},
    {[](const ByteView& b) { return b.matches(0, "\x59\xa6\x6a\x95", 4); }, sunRasterSize},
    {[](const ByteView& b) { return isPnmMagic(b, "123456"); }, numberPairSize},
    {[](const ByteView& b) { return isPnmMagic(b, "fF"); }, pfmSize},
    {[](const ByteView& b) { return isPnmMagic(b, "7"); }, pamSize},
    {[](const ByteView& b) { return b.matches(0, "II\x2a\x00", 4) || b.matches(0, "MM\x00\x2a", 4); },
     [](const ByteView& b) { return TiffReader(b).size(); }},
    {[](const ByteView& b) { return b.matches(0, "\x89PNG\r\n\x1a\n", 8); }, pngSize},
    {[](const ByteView& b) { return b.matches(0, "\x00\x00\x00\x0cjP  \r\n\x87\n", 12); }, jp2Size, false},
    {[](const ByteView& b) { return b.matches(0, "\xff\x4f\xff\x51", 4); }, j2kSize, false},
};

}  // namespace

ImageHeader ImageHeader::read(const unsigned char* bytes, std::size_t count) {
    ImageHeader header;
    if (bytes == nullptr) return header;
    const ByteView view(bytes, count);
    for (const Format& format : kFormats) {
        if (!format.recognise(view)) continue;
        header.knownFormat = true;
        header.beforeDicom = format.beforeDicom;
        if (const MaybeSize size = format.size(view)) {
            header.sizeRead = true;
            header.width = size->width;
            header.height = size->height;
        }
        break;
    }
    return header;
}

}  // namespace ORVEX2
