#include "engine/files/taglib/TagIntegrity.h"

#include <taglib/apefooter.h>
#include <taglib/apeitem.h>

#include <algorithm>
#include <cstdint>

namespace kmr::tl {

namespace {

constexpr unsigned int kHeaderSize = 10;

uint32_t SyncSafe(const TagLib::ByteVector &bytes, unsigned int offset) {
    uint32_t value = 0;
    for (unsigned int i = 0; i < 4; ++i)
        value = (value << 7) | (static_cast<uint8_t>(bytes[offset + i]) & 0x7F);
    return value;
}

// A frame size of ID3v2.4 as TagLib reads it: sync-safe, unless a byte has its top bit set, as some
// writers store plain integers there.
uint32_t FrameSize24(const TagLib::ByteVector &bytes, unsigned int offset) {
    for (unsigned int i = 0; i < 4; ++i)
        if (static_cast<uint8_t>(bytes[offset + i]) & 0x80)
            return bytes.toUInt(offset, true);
    return SyncSafe(bytes, offset);
}

// The tag's data with the unsynchronisation of ID3v2.3 and earlier undone, as TagLib parses it.
TagLib::ByteVector Resynchronised(const TagLib::ByteVector &data) {
    TagLib::ByteVector result;
    for (unsigned int i = 0; i < data.size(); ++i) {
        result.append(data[i]);
        if (static_cast<uint8_t>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0)
            ++i;
    }
    return result;
}

bool IsFrameIDCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool ID3v2TagIsWhole(TagLib::File &file, long offset) {
    file.seek(offset);
    const TagLib::ByteVector header = file.readBlock(kHeaderSize);
    if (header.size() != kHeaderSize || !header.startsWith("ID3"))
        return true;
    const unsigned int version = static_cast<uint8_t>(header[3]);
    const unsigned int flags = static_cast<uint8_t>(header[5]);
    const uint32_t size = SyncSafe(header, 6);
    TagLib::ByteVector data = file.readBlock(size);
    if (data.size() != size)
        return false; // it claims the rest of the file

    if ((flags & 0x80) && version <= 3)
        data = Resynchronised(data);

    unsigned int end = data.size();
    if ((flags & 0x10) && end >= kHeaderSize)
        end -= kHeaderSize; // the footer
    unsigned int position = 0;
    if ((flags & 0x40) && data.size() >= 4) {
        const uint32_t extended = version >= 4 ? SyncSafe(data, 0) : data.toUInt(0, true) + 4;
        position = static_cast<unsigned int>(std::min<uint32_t>(extended, end));
    }
    const unsigned int frameHeaderSize = version <= 2 ? 6 : 10;
    const unsigned int idSize = version <= 2 ? 3 : 4;
    while (position + frameHeaderSize <= end && data[position] != 0) {
        if (!std::all_of(data.begin() + position, data.begin() + position + idSize, IsFrameIDCharacter))
            break;
        const uint32_t frameSize = version <= 2   ? data.toUInt(position + 3, 3, true)
                                   : version == 3 ? data.toUInt(position + 4, true)
                                                  : FrameSize24(data, position + 4);
        if (frameSize == 0 || frameSize > end - position - frameHeaderSize)
            break;
        position += frameHeaderSize + frameSize;
    }
    // What the frames leave of the claimed size must be padding.
    for (unsigned int i = position; i < end; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

bool APETagIsWhole(const TagLib::APE::Tag &tag) {
    const TagLib::APE::Footer *footer = tag.footer();
    const TagLib::APE::ItemListMap &items = tag.itemListMap();
    if (items.size() != footer->itemCount())
        return false;
    uint64_t size = TagLib::APE::Footer::size();
    for (const auto &[key, item] : items)
        size += static_cast<uint64_t>(item.size());
    return size == footer->tagSize();
}

} // namespace kmr::tl
