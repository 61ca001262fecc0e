/*
 * Checks that the sizes tags declare match what they hold, by reading the file directly. For ID3v2
 * it reads the header and the whole claimed body, undoes version 2.3-and-earlier
 * unsynchronisation, and steps over a footer and an extended header. It then walks the frames as
 * TagLib does and requires that only zero bytes follow. For APE it adds the item sizes to the
 * footer size, and for FLAC it walks the block headers to the last one and looks for a frame sync
 * right after.
 */
#include "engine/files/taglib/TagIntegrity.h"

#include <taglib/apefooter.h>
#include <taglib/apeitem.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kmr::tl {

namespace {

// ID3v2 header and footer are each ten bytes.
constexpr unsigned int kHeaderSize = 10;

// Example: bytes 01 02 03 with bytes = 3 give 0x010203.
uint32_t BigEndian(const uint8_t *p, unsigned int bytes) {
    uint32_t value = 0;
    for (unsigned int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Seven low bits per byte, with the top bit dropped. Example: 00 00 02 01 gives 2 × 128 + 1 = 257.
uint32_t SyncSafe(const uint8_t *p) {
    uint32_t value = 0;
    for (unsigned int i = 0; i < 4; ++i)
        value = (value << 7) | (p[i] & 0x7F);
    return value;
}

// A frame size of ID3v2.4 as TagLib reads it: sync-safe, unless a byte has its top bit set, as some
// writers store plain integers there.
uint32_t FrameSize24(const uint8_t *p) {
    for (unsigned int i = 0; i < 4; ++i)
        if (p[i] & 0x80)
            return BigEndian(p, 4);
    return SyncSafe(p);
}

// The tag's data with the unsynchronisation of ID3v2.3 and earlier undone, as TagLib parses it.
std::vector<uint8_t> Resynchronised(const uint8_t *data, size_t size) {
    std::vector<uint8_t> result;
    result.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        result.push_back(data[i]);
        // An FF 00 pair yields only the FF. The zero is skipped.
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0)
            ++i;
    }
    return result;
}

bool IsFrameIDCharacter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool ID3v2TagIsWhole(TagLib::File &file, long offset) {
    file.seek(offset);
    const TagLib::ByteVector header = file.readBlock(kHeaderSize);
    // A read shorter than a header, or one not starting with "ID3", means no tag here, which
    // counts as whole.
    if (header.size() != kHeaderSize || !header.startsWith("ID3"))
        return true;
    const auto *h = reinterpret_cast<const uint8_t *>(header.data());
    const unsigned int version = h[3];
    const unsigned int flags = h[5];
    // The sync-safe size counts the bytes after the ten-byte header, so that many bytes are read
    // next.
    const uint32_t size = SyncSafe(h + 6);
    const TagLib::ByteVector tag = file.readBlock(size);
    if (tag.size() != size)
        return false; // it claims the rest of the file
    std::vector<uint8_t> resynchronised;
    const auto *data = reinterpret_cast<const uint8_t *>(tag.data());
    size_t end = tag.size();
    // Flag 0x80 undoes unsynchronisation over the whole tag only for version 2.3 and earlier.
    if ((flags & 0x80) && version <= 3) {
        resynchronised = Resynchronised(data, end);
        data = resynchronised.data();
        end = resynchronised.size();
    }

    if ((flags & 0x10) && end >= kHeaderSize)
        end -= kHeaderSize; // the footer
    size_t position = 0;
    if ((flags & 0x40) && end >= 4) {
        // In ID3v2.3 the extended header's size leaves out its own four bytes, so 4 is added; the
        // 2.4 sync-safe size includes them. An oversized value is clamped to the end.
        const uint32_t extended = version >= 4 ? SyncSafe(data) : BigEndian(data, 4) + 4;
        position = std::min<size_t>(extended, end);
    }
    const size_t frameHeaderSize = version <= 2 ? 6 : 10;
    const size_t idSize = version <= 2 ? 3 : 4;
    // The walk stops at a zero byte (padding), an ID byte outside A–Z and 0–9, or a zero or
    // oversized frame. Everything from there on must then be zero. Example (v2.3): a frame of size
    // 20 at position 0 moves position to 30.
    while (position + frameHeaderSize <= end && data[position] != 0) {
        if (!std::all_of(data + position, data + position + idSize, IsFrameIDCharacter))
            break;
        const uint32_t frameSize = version <= 2   ? BigEndian(data + position + 3, 3)
                                   : version == 3 ? BigEndian(data + position + 4, 4)
                                                  : FrameSize24(data + position + 4);
        // Compared against the space left after the frame header, so position + frameHeaderSize +
        // frameSize never passes end.
        if (frameSize == 0 || frameSize > end - position - frameHeaderSize)
            break;
        position += frameHeaderSize + frameSize;
    }
    // What the frames leave of the claimed size must be padding.
    return std::all_of(data + position, data + end, [](uint8_t byte) { return byte == 0; });
}

bool APETagIsWhole(const TagLib::APE::Tag &tag) {
    const TagLib::APE::Footer *footer = tag.footer();
    const TagLib::APE::ItemListMap &items = tag.itemListMap();
    // Every item the footer counts must be one that TagLib parsed into the map.
    if (items.size() != footer->itemCount())
        return false;
    // The footer's tag size must equal the footer size plus all item sizes. Example: items of 20
    // and 30 bytes need a tag size of the footer size plus 50.
    uint64_t size = TagLib::APE::Footer::size();
    for (const auto &[key, item] : items)
        size += static_cast<uint64_t>(item.size());
    return size == footer->tagSize();
}

bool FLACMetadataIsWhole(TagLib::File &file, long offset) {
    constexpr unsigned int kBlockHeaderSize = 4;
    constexpr uint8_t kLastBlock = 0x80;
    // With no marker at or after offset, there are no metadata blocks to vouch for.
    const long marker = file.find("fLaC", offset);
    if (marker < 0)
        return false;
    const long length = file.length();
    long position = marker + 4;
    for (;;) {
        file.seek(position);
        const TagLib::ByteVector header = file.readBlock(kBlockHeaderSize);
        if (header.size() != kBlockHeaderSize)
            return false;
        const auto *h = reinterpret_cast<const uint8_t *>(header.data());
        // A block header is one flag-and-type byte plus a three-byte length, and the next header
        // follows the block's body. Example: a marker at 0 and a length of 34 move position from 4
        // to 42.
        position += kBlockHeaderSize + static_cast<long>(BigEndian(h + 1, 3));
        // A block that claims to end past the file's end is a false claim.
        if (position > length)
            return false;
        // The top bit of the first byte marks the last metadata block.
        if (h[0] & kLastBlock)
            break;
    }
    file.seek(position);
    const TagLib::ByteVector sync = file.readBlock(2);
    // The mask drops the lowest bit, so 0xF8 and 0xF9 both pass after 0xFF.
    return sync.size() == 2 && static_cast<uint8_t>(sync[0]) == 0xFF && (static_cast<uint8_t>(sync[1]) & 0xFE) == 0xF8;
}

} // namespace kmr::tl
