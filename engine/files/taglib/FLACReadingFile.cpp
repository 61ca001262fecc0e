/*
 * Lets TagLib's FLAC reader open a file despite empty metadata blocks, by reading through a view
 * that retypes those blocks as padding. The view's constructor walks the metadata block headers
 * once, noting the offset and new first byte of each empty block that TagLib would reject, and
 * counting picture blocks. The nested Stream then patches those bytes into every read and refuses
 * every write. FLACReadingFile builds the view first, hands its stream to TagLib's FLAC file, and
 * then compares the pictures TagLib parsed with the count.
 */
#include "engine/files/taglib/FLACReadingFile.h"

#include "engine/KMRAudioEngine.h"

#include <taglib/id3v2framefactory.h>

#include <map>
#include <utility>

namespace kmr::tl {

namespace {

constexpr unsigned int kID3v2HeaderSize = 10;
// The high bit of a block header's first byte flags the last block; the low seven bits are the
// block type.
constexpr unsigned char kLastBlock = 0x80;
constexpr unsigned char kPadding = 1;
constexpr unsigned char kSeekTable = 3;
constexpr unsigned char kPicture = 6;

// Where the "fLaC" marker stands: after an ID3v2 tag at the start, as TagLib looks for it, or at 0.
long MarkerOffset(TagLib::IOStream &stream) {
    stream.seek(0);
    const TagLib::ByteVector header = stream.readBlock(kID3v2HeaderSize);
    if (header.size() != kID3v2HeaderSize || !header.startsWith("ID3"))
        return 0;
    // The ID3v2 size is synchsafe: each of bytes 6 to 9 gives 7 bits, so bytes 00 00 02 01 give (2
    // << 7) | 1 = 257, and the marker stands at 257 + 10 = 267.
    long size = 0;
    for (unsigned int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(header[i]) & 0x7F);
    // Bit 0x10 of the flags byte announces a footer, which adds another 10 bytes before the
    // marker.
    return size + kID3v2HeaderSize + ((static_cast<unsigned char>(header[5]) & 0x10) ? kID3v2HeaderSize : 0);
}

} // namespace

// The stream with the type bytes of some block headers replaced; it only reads.
class FLACReadingView::Stream final : public TagLib::IOStream {
public:
    Stream(TagLib::IOStream &stream, std::map<long, char> replaced) : stream_(stream), replaced_(std::move(replaced)) {}

    TagLib::FileName name() const override { return stream_.name(); }
    // The read starts at the underlying position, so every replaced offset in [start, start +
    // bytes read) is patched. For example, a 4-byte read at 42 with {42: 0x81} gets 0x81 as its
    // first byte.
    TagLib::ByteVector readBlock(unsigned long length) override {
        const long start = stream_.tell();
        TagLib::ByteVector data = stream_.readBlock(length);
        for (auto it = replaced_.lower_bound(start); it != replaced_.end() && it->first < start + long(data.size());
             ++it)
            data[static_cast<unsigned int>(it->first - start)] = it->second;
        return data;
    }
    // Writes do nothing; with readOnly() true, TagLib does not save through this view.
    void writeBlock(const TagLib::ByteVector &) override {}
    void insert(const TagLib::ByteVector &, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return stream_.isOpen(); }
    void seek(long offset, Position p) override { stream_.seek(offset, p); }
    long tell() const override { return stream_.tell(); }
    long length() override { return stream_.length(); }
    void truncate(long) override {}

private:
    TagLib::IOStream &stream_;
    const std::map<long, char> replaced_;
};

FLACReadingView::FLACReadingView(TagLib::IOStream *stream) {
    // The metadata blocks, walked as TagLib walks them; an empty block that TagLib would refuse
    // the file for becomes padding.
    std::map<long, char> replaced;
    long position = MarkerOffset(*stream);
    stream->seek(position);
    // Without the marker, nothing is replaced and the view reads the file unchanged.
    if (stream->readBlock(4) == "fLaC") {
        const long length = stream->length();
        // The first block is the stream information, without which there is nothing to read.
        bool first = true;
        for (position += 4; position + 4 <= length; first = false) {
            stream->seek(position);
            const TagLib::ByteVector header = stream->readBlock(4);
            if (header.size() != 4)
                break;
            const auto flags = static_cast<unsigned char>(header[0]);
            const unsigned char type = flags & ~kLastBlock;
            const unsigned int blockLength = header.toUInt(1U, 3U);
            if (!first && blockLength == 0 && type != kPadding && type != kSeekTable) {
                kmr::log::audioFile().error(
                    "Skipping the empty metadata block of type %u at offset %ld of \"%{public}s\"",
                    static_cast<unsigned int>(type), position, stream->name());
                // The replacement keeps the last-block flag and sets the type to padding; for
                // example, flags 0x86 (last, picture) become 0x81.
                replaced.emplace(position, static_cast<char>((flags & kLastBlock) | kPadding));
            } else if (type == kPicture) {
                ++pictureBlocks_;
            }
            // The next header follows the 4 header bytes and the block's length.
            position += 4 + static_cast<long>(blockLength);
            if (flags & kLastBlock)
                break;
        }
    }
    stream_ = std::make_unique<Stream>(*stream, std::move(replaced));
}

FLACReadingView::~FLACReadingView() = default;

// FLACReadingView comes first in the base list, so stream_ exists before TagLib's constructor
// reads through it.
FLACReadingFile::FLACReadingFile(TagLib::IOStream *stream)
    : FLACReadingView(stream), TagLib::FLAC::File(stream_.get(), TagLib::ID3v2::FrameFactory::instance(), true,
                                                  TagLib::AudioProperties::Average) {
    // Fewer parsed pictures than counted non-empty picture blocks means TagLib dropped some of
    // them as unparsable.
    if (const std::size_t read = pictureList().size(); isValid() && read < pictureBlocks_)
        kmr::log::audioFile().error("Skipped %zu damaged picture blocks of \"%{public}s\"", pictureBlocks_ - read,
                                    name());
}

FLACReadingFile::~FLACReadingFile() = default;

} // namespace kmr::tl
