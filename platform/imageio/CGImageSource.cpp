/*
 * Recognizes an image format from the leading signature bytes and pulls the first image's pixel
 * width, height and bit depth out of that format's header. The constructor tries each signature in
 * turn, sets the type identifier and calls the matching parser, which fills only the fields it
 * finds. Every parser reads through Bytes, checking bounds with has() before each read. The
 * C-style functions wrap a source in a shared reference and expose its type and first image's
 * properties as a dictionary.
 */
#include "platform/imageio/CGImageSource.h"

#include "platform/imageio/UTType.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// The bytes of an image, read only where a bounds check has said they are.
class Bytes {
public:
    // The class neither copies nor owns the bytes, so the caller's data must outlive it.
    Bytes(const std::uint8_t *bytes, std::size_t length) : bytes_(bytes), length_(length) {}

    std::size_t length() const noexcept { return length_; }
    // offset is compared against length first, so length_ - offset never wraps around, and an
    // offset just past the end with a count of 0 still passes.
    bool has(std::size_t offset, std::size_t count) const noexcept {
        return offset <= length_ && count <= length_ - offset;
    }
    bool matches(std::size_t offset, std::string_view text) const noexcept {
        return has(offset, text.size()) && std::memcmp(bytes_ + offset, text.data(), text.size()) == 0;
    }
    // These readers do not check bounds themselves; every call relies on a preceding has() or
    // matches() covering its bytes.
    std::uint8_t u8(std::size_t offset) const noexcept { return bytes_[offset]; }
    std::uint32_t be16(std::size_t offset) const noexcept {
        return std::uint32_t(bytes_[offset]) << 8 | bytes_[offset + 1];
    }
    std::uint32_t le16(std::size_t offset) const noexcept {
        return std::uint32_t(bytes_[offset + 1]) << 8 | bytes_[offset];
    }
    std::uint32_t le24(std::size_t offset) const noexcept {
        return le16(offset) | std::uint32_t(bytes_[offset + 2]) << 16;
    }
    std::uint32_t be32(std::size_t offset) const noexcept { return be16(offset) << 16 | be16(offset + 2); }
    std::uint32_t le32(std::size_t offset) const noexcept { return le16(offset + 2) << 16 | le16(offset); }
    std::uint64_t be64(std::size_t offset) const noexcept {
        return std::uint64_t(be32(offset)) << 32 | be32(offset + 4);
    }

private:
    const std::uint8_t *bytes_;
    std::size_t length_;
};

using Image = CGImageSource::Image;

// The first frame header (SOFn) gives the precision and the size; the scan stops at the first scan
// or at bytes that are no marker.
Image jpegImage(const Bytes &bytes) {
    Image image;
    std::size_t position = 2;
    // Parsing starts at 2, just past the start-of-image bytes. A run of 0xFF bytes is skipped one
    // at a time until a marker code follows.
    while (bytes.has(position, 2) && bytes.u8(position) == 0xFF) {
        const std::uint8_t marker = bytes.u8(position + 1);
        if (marker == 0xFF) { // fill byte
            ++position;
            continue;
        }
        position += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) // markers without a segment
            continue;
        if (marker == 0xD9 || marker == 0xDA || !bytes.has(position, 2))
            break;
        // The length counts its own two bytes, which is why position, left at the length field,
        // advances by exactly segmentLength.
        const std::size_t segmentLength = bytes.be16(position);
        if (segmentLength < 2)
            break;
        const bool isFrameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // With the marker at 2 and 3, the length sits at 4 and 5, the precision at 6, the height
        // at 7 and 8, and the width at 9 and 10.
        if (isFrameHeader) {
            if (bytes.has(position + 2, 5)) {
                image.depth = bytes.u8(position + 2);
                image.pixelHeight = bytes.be16(position + 3);
                image.pixelWidth = bytes.be16(position + 5);
            }
            // The scan stops at the first frame header whether or not its fields fit in the data.
            break;
        }
        position += segmentLength;
    }
    return image;
}

Image pngImage(const Bytes &bytes) {
    Image image;
    // The header chunk follows the 8-byte signature and a 4-byte chunk length, so its type sits at
    // 12 and its width, height and bit depth at 16, 20 and 24.
    if (bytes.matches(12, "IHDR") && bytes.has(16, 9)) {
        image.pixelWidth = bytes.be32(16);
        image.pixelHeight = bytes.be32(20);
        image.depth = bytes.u8(24);
    }
    return image;
}

Image gifImage(const Bytes &bytes) {
    // The depth is always reported as 8; only the width and height come from the data,
    // little-endian at 6 and 8.
    Image image{.depth = 8};
    if (bytes.has(6, 4)) {
        image.pixelWidth = bytes.le16(6);
        image.pixelHeight = bytes.le16(8);
    }
    return image;
}

// The sizes of the DIB headers that Windows and OS/2 bitmaps use.
bool isBMPInfoHeaderSize(std::uint32_t size) {
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
           size == 124;
}

Image bmpImage(const Bytes &bytes) {
    Image image{.depth = 8};
    // A 12-byte header holds 16-bit dimensions at 18 and 20. Every other size holds signed 32-bit
    // ones at 18 and 22. The constructor already checked that the size field at 14 is present.
    if (bytes.le32(14) == 12) {
        if (bytes.has(18, 4)) {
            image.pixelWidth = bytes.le16(18);
            image.pixelHeight = bytes.le16(20);
        }
    } else if (bytes.has(18, 8)) {
        // Signed: a negative height is a top-down bitmap.
        image.pixelWidth = std::abs(std::int64_t(std::int32_t(bytes.le32(18))));
        // A stored height of -100, which is 0xFFFFFF9C, becomes 100. Widening to 64 bits before
        // abs keeps the most negative 32-bit value from overflowing.
        image.pixelHeight = std::abs(std::int64_t(std::int32_t(bytes.le32(22))));
    }
    return image;
}

// ImageWidth, ImageLength and the first BitsPerSample of the first image file directory.
Image tiffImage(const Bytes &bytes) {
    Image image;
    // Any first byte other than 'M' reads as little-endian. The constructor's has(0, 8) covers the
    // directory offset read at 4.
    const bool bigEndian = bytes.u8(0) == 'M';
    auto u16 = [&](std::size_t offset) { return bigEndian ? bytes.be16(offset) : bytes.le16(offset); };
    auto u32 = [&](std::size_t offset) { return bigEndian ? bytes.be32(offset) : bytes.le32(offset); };
    const std::size_t directory = u32(4);
    if (!bytes.has(directory, 2))
        return image;
    const std::size_t entries = u16(directory);
    for (std::size_t index = 0; index < entries; ++index) {
        const std::size_t entry = directory + 2 + 12 * index;
        if (!bytes.has(entry, 12))
            break;
        const std::uint32_t tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
        // Only type 3 values (two bytes each) and type 4 values (four bytes each) are read, and
        // only the first value of each entry.
        if (count == 0 || (type != 3 && type != 4))
            continue;
        // A value that does not fit the entry's four bytes lies at the offset they hold.
        std::size_t valueOffset = entry + 8;
        // A type 3 entry with count 2 fits the 4 bytes in place, while count 3 needs 6 bytes and
        // so is read from the offset. The 64-bit product keeps a huge count from wrapping.
        if (count * (type == 3 ? 2ull : 4ull) > 4) {
            valueOffset = u32(entry + 8);
            if (!bytes.has(valueOffset, type == 3 ? 2 : 4))
                continue;
        }
        const std::int64_t value = type == 3 ? u16(valueOffset) : u32(valueOffset);
        if (tag == 256)
            image.pixelWidth = value;
        else if (tag == 257)
            image.pixelHeight = value;
        else if (tag == 258)
            image.depth = value;
    }
    return image;
}

Image webpImage(const Bytes &bytes) {
    Image image{.depth = 8};
    if (bytes.matches(12, "VP8 ") && bytes.has(20, 10) && bytes.u8(23) == 0x9D && bytes.u8(24) == 0x01 &&
        bytes.u8(25) == 0x2A) {
        // Only the low 14 bits of each 16-bit field are the dimension.
        image.pixelWidth = bytes.le16(26) & 0x3FFF;
        image.pixelHeight = bytes.le16(28) & 0x3FFF;
    } else if (bytes.matches(12, "VP8L") && bytes.has(20, 5) && bytes.u8(20) == 0x2F) {
        // Width minus 1 and height minus 1 are packed 14 bits each, so a 100 by 50 image stores 99
        // | 49 << 14, which is 802915.
        const std::uint32_t bits = bytes.le32(21);
        image.pixelWidth = (bits & 0x3FFF) + 1;
        image.pixelHeight = ((bits >> 14) & 0x3FFF) + 1;
    } else if (bytes.matches(12, "VP8X") && bytes.has(20, 10)) {
        // The canvas width and height are each stored minus 1 in 24 bits.
        image.pixelWidth = bytes.le24(24) + 1;
        image.pixelHeight = bytes.le24(27) + 1;
    }
    return image;
}

// The contents [begin, end) of the first box of the type among the boxes in [begin, end).
std::optional<std::pair<std::size_t, std::size_t>> findBox(const Bytes &bytes, std::size_t begin, std::size_t end,
                                                           std::string_view type) {
    std::size_t position = begin;
    // Testing position < end before subtracting keeps end - position from wrapping.
    while (position < end && end - position >= 8) {
        std::uint64_t size = bytes.be32(position);
        std::size_t header = 8;
        // A size of 1 means a 64-bit size follows the type, making a 16-byte header; 0 means the
        // box runs to end. A box of size 20 at 100 whose type matches yields [108, 120).
        if (size == 1) {
            if (end - position < 16)
                break;
            size = bytes.be64(position + 8);
            header = 16;
        } else if (size == 0) {
            size = end - position;
        }
        // A size that is too small or runs past end stops the search, so a corrupt box cannot move
        // position backwards or beyond the range.
        if (size < header || size > end - position)
            break;
        if (bytes.matches(position + 4, type))
            return std::pair{position + header, position + std::size_t(size)};
        position += std::size_t(size);
    }
    return std::nullopt;
}

// The first image-spatial-extents and pixel-information properties of the item properties.
Image heifImage(const Bytes &bytes) {
    Image image;
    const auto meta = findBox(bytes, 0, bytes.length(), "meta");
    if (!meta || meta->second - meta->first < 4)
        return image;
    // The first 4 bytes of the meta box are skipped as its version and flags before its child
    // boxes are searched.
    const auto properties = findBox(bytes, meta->first + 4, meta->second, "iprp");
    const auto container = properties ? findBox(bytes, properties->first, properties->second, "ipco") : std::nullopt;
    if (!container)
        return image;
    if (const auto extents = findBox(bytes, container->first, container->second, "ispe");
        extents && extents->second - extents->first >= 12) {
        // The width and height follow 4 bytes of version and flags, which is why at least 12
        // content bytes are required.
        image.pixelWidth = bytes.be32(extents->first + 4);
        image.pixelHeight = bytes.be32(extents->first + 8);
    }
    // After 4 bytes of version and flags comes the channel count, then each channel's bit depth;
    // the first channel's depth is used only when at least one channel is declared.
    if (const auto pixels = findBox(bytes, container->first, container->second, "pixi");
        pixels && pixels->second - pixels->first >= 6 && bytes.u8(pixels->first + 4) > 0)
        image.depth = bytes.u8(pixels->first + 5);
    return image;
}

} // namespace

CGImageSource::CGImageSource(const std::uint8_t *data, std::size_t length) {
    const Bytes bytes(data, length);
    // The signatures are tried in this order, and the first match decides the format. Data
    // matching none leaves type_ empty and firstImage_ default.
    if (bytes.has(0, 3) && bytes.u8(0) == 0xFF && bytes.u8(1) == 0xD8 && bytes.u8(2) == 0xFF) {
        type_ = UTTypeIdentifierJPEG;
        firstImage_ = jpegImage(bytes);
    } else if (bytes.matches(0, "\x89PNG\r\n\x1A\n")) {
        type_ = UTTypeIdentifierPNG;
        firstImage_ = pngImage(bytes);
    } else if (bytes.matches(0, "GIF87a") || bytes.matches(0, "GIF89a")) {
        type_ = UTTypeIdentifierGIF;
        firstImage_ = gifImage(bytes);
    } else if (bytes.matches(0, "BM") && bytes.has(14, 4) && isBMPInfoHeaderSize(bytes.le32(14))) {
        type_ = UTTypeIdentifierBMP;
        firstImage_ = bmpImage(bytes);
    } else if (bytes.has(0, 8) &&
               (bytes.matches(0, std::string_view("II*\0", 4)) || bytes.matches(0, std::string_view("MM\0*", 4)))) {
        type_ = UTTypeIdentifierTIFF;
        firstImage_ = tiffImage(bytes);
    } else if (bytes.matches(0, "RIFF") && bytes.matches(8, "WEBP")) {
        type_ = UTTypeIdentifierWebP;
        firstImage_ = webpImage(bytes);
    } else if (bytes.matches(4, "ftyp") && bytes.has(8, 4)) {
        // Only these brands at 8 are accepted; any other brand leaves the source without a type or
        // size.
        if (bytes.matches(8, "heic") || bytes.matches(8, "heix") || bytes.matches(8, "mif1"))
            type_ = UTTypeIdentifierHEIC;
        else if (bytes.matches(8, "avif"))
            type_ = UTTypeIdentifierAVIF;
        if (type_)
            firstImage_ = heifImage(bytes);
    }
}

// Empty data yields no source, but unrecognized data still yields one, whose type is empty.
CGImageSourceRef CGImageSourceCreateWithData(const foundation::Data &data, const foundation::Dictionary *) {
    if (data.empty())
        return nullptr;
    return std::make_shared<const CGImageSource>(data.bytes(), data.size());
}

std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef &source) {
    return source ? source->type() : std::nullopt;
}

std::optional<foundation::Dictionary>
CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef &source, std::size_t index, const foundation::Dictionary *) {
    // Only index 0 answers, and only for a recognized format. Each property appears only when its
    // parser found it, so the dictionary may be empty.
    if (!source || !source->type() || index != 0)
        return std::nullopt;
    foundation::Dictionary properties;
    const CGImageSource::Image &image = source->firstImage();
    if (image.pixelWidth)
        properties.emplace(kCGImagePropertyPixelWidth, *image.pixelWidth);
    if (image.pixelHeight)
        properties.emplace(kCGImagePropertyPixelHeight, *image.pixelHeight);
    if (image.depth)
        properties.emplace(kCGImagePropertyDepth, *image.depth);
    return properties;
}
