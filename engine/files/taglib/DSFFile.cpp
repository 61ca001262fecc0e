/*
 * Reads a DSF file's fixed 92-byte header: the "DSD " chunk, the "fmt " chunk and the head of the
 * "data" chunk. It checks each size and format value, then parses an ID3v2 tag at the metadata
 * pointer when that pointer lies after the sound data. dataEnd_, set by read, tells save where the
 * sound data ends. save replaces everything after that point with the rendered tag and rewrites
 * the total size and the metadata pointer.
 */
#include "engine/files/taglib/DSFFile.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/dsd/KMRDSFDecoder.h"

#include <taglib/id3v2framefactory.h>

#include <algorithm>
#include <limits>

namespace kmr::tl {

namespace {

// 28 bytes of "DSD ", 52 of "fmt " and 12 of the "data" header.
constexpr unsigned int kHeaderSize = 92;
constexpr uint64_t kDataOffset = 80;
// Where the total size and the metadata pointer stand in the "DSD " chunk.
constexpr long kTotalSizeOffset = 12;

uint32_t LE32(const TagLib::ByteVector &bytes, unsigned int offset) {
    return bytes.toUInt(offset, false);
}

uint64_t LE64(const TagLib::ByteVector &bytes, unsigned int offset) {
    return static_cast<uint64_t>(bytes.toLongLong(offset, false));
}

TagLib::ByteVector LE64Bytes(uint64_t value) {
    return TagLib::ByteVector::fromLongLong(static_cast<long long>(value), false);
}

} // namespace

DSFFile::DSFFile(TagLib::IOStream *stream, bool readProperties, TagLib::AudioProperties::ReadStyle)
    : TagLib::File(stream) {
    if (isOpen())
        read(readProperties);
}

DSFFile::~DSFFile() = default;

void DSFFile::read(bool readProperties) {
    setValid(false);
    seek(0);
    const TagLib::ByteVector header = readBlock(kHeaderSize);
    // The three chunk ids must sit at their fixed offsets with their fixed sizes.
    if (header.size() != kHeaderSize || !header.startsWith("DSD ") || LE64(header, 4) != 28 ||
        !header.containsAt("fmt ", 28) || LE64(header, 32) != 52 || !header.containsAt("data", 80))
        return;
    const uint32_t version = LE32(header, 40);
    const uint32_t formatID = LE32(header, 44);
    const uint32_t channels = LE32(header, 52);
    const uint32_t sampleRate = LE32(header, 56);
    const uint32_t bitsPerSample = LE32(header, 60);
    const uint64_t sampleCount = LE64(header, 64);
    const uint32_t blockSize = LE32(header, 72);
    // This size includes the 12-byte "data" header, which is why values below 12 are rejected.
    const uint64_t dataSize = LE64(header, 84);
    if (version != 1 || formatID != 0 || channels < 1 || channels > 6 || sampleRate == 0 ||
        (bitsPerSample != 1 && bitsPerSample != 8) || blockSize != 4096 || dataSize < 12 ||
        dataSize > std::numeric_limits<uint64_t>::max() - kDataOffset)
        return;
    // For example, a dataSize of 1000012 puts dataEnd_ at 1000092.
    dataEnd_ = kDataOffset + dataSize;

    // A pointer into the chunks or past the end points at no tag of ours.
    const uint64_t metadataOffset = LE64(header, 20);
    const auto fileLength = static_cast<uint64_t>(length());
    // A pointer of 0 means the file has no tag.
    if (metadataOffset != 0 && metadataOffset >= dataEnd_ && metadataOffset < fileLength)
        tag_ = std::make_unique<TagLib::ID3v2::Tag>(this, static_cast<long>(metadataOffset),
                                                    TagLib::ID3v2::FrameFactory::instance());
    else
        tag_ = std::make_unique<TagLib::ID3v2::Tag>();

    if (readProperties) {
        // For example, 2822400 Hz × 2 channels × 1 bit / 1000 gives 5644 kbit/s.
        const uint64_t bitrate = uint64_t{sampleRate} * channels * bitsPerSample / 1000;
        properties_ = std::make_unique<StreamProperties>(sampleRate, channels, bitsPerSample,
                                                         std::min(sampleCount, DSFSamplesHeld(dataSize, channels)),
                                                         static_cast<int>(bitrate));
    }
    setValid(true);
}

bool DSFFile::save() {
    if (!isValid() || readOnly())
        return false;
    const auto fileLength = static_cast<uint64_t>(length());
    if (dataEnd_ > fileLength) {
        kmr::log::audioFile().error("The data chunk of \"%{public}s\" reaches past the end of the file", name());
        return false;
    }
    const bool hasTag = !tag_->frameList().isEmpty();
    const TagLib::ByteVector rendered = hasTag ? tag_->render(TagLib::ID3v2::v4) : TagLib::ByteVector();
    // Replaces every byte after the sound data, including any old tag. With no frames the file is
    // cut back to dataEnd_.
    insert(rendered, static_cast<unsigned long>(dataEnd_), static_cast<unsigned long>(fileLength - dataEnd_));

    // The total size at byte 12 and the metadata pointer at byte 20 are written as one 16-byte
    // block; the pointer is 0 when there is no tag.
    TagLib::ByteVector sizes = LE64Bytes(dataEnd_ + rendered.size());
    sizes.append(LE64Bytes(hasTag ? dataEnd_ : 0));
    seek(kTotalSizeOffset);
    writeBlock(sizes);
    return true;
}

} // namespace kmr::tl
