#include "engine/files/taglib/MPEGFile.h"

#include "engine/decoding/mpeg/MPEGFrameHeader.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/mpegheader.h>
#include <taglib/xingheader.h>

#include <climits>

namespace kmr::tl {

MPEGFile::MPEGFile(TagLib::IOStream *stream, const kmr::mpeg::StreamStart &found, bool readProperties)
    : TagLib::MPEG::File(stream, TagLib::ID3v2::FrameFactory::instance(), readProperties,
                         TagLib::AudioProperties::Average),
      found_(found) {}

std::optional<MPEGInfoFrame> MPEGFile::readInfoFrame() {
    if (found_.firstFrame < 0 || found_.firstFrame > LONG_MAX)
        return std::nullopt;
    const long offset = static_cast<long>(found_.firstFrame);
    const TagLib::MPEG::Header header(this, offset, false);
    if (!header.isValid() || header.sampleRate() <= 0 || header.samplesPerFrame() <= 0 || header.frameLength() <= 0)
        return std::nullopt;
    seek(offset);
    const TagLib::MPEG::XingHeader xing(readBlock(static_cast<unsigned long>(header.frameLength())));
    if (!xing.isValid() || xing.totalFrames() == 0 || xing.totalSize() == 0)
        return std::nullopt;
    const double milliseconds = header.samplesPerFrame() * 1000.0 / header.sampleRate() * xing.totalFrames();
    if (milliseconds >= INT_MAX)
        return std::nullopt;
    // A byte count that no stream of that length holds gives a bit rate beyond an int: it is unknown.
    const double bitrate = xing.totalSize() * 8.0 / milliseconds + 0.5;
    return MPEGInfoFrame{xing.totalFrames(), static_cast<int>(milliseconds + 0.5),
                         bitrate < INT_MAX ? static_cast<int>(bitrate) : 0};
}

bool MPEGFile::firstFramesFit() {
    // TagLib's stream starts with a frame of it that the next header follows; four frames show more.
    constexpr int kFrames = 4;
    const long offset = firstFrameOffset();
    if (offset < 0)
        return false;
    seek(offset);
    const TagLib::ByteVector bytes = readBlock((kFrames + 1) * kmr::mpeg::kLargestFrame);
    return kmr::mpeg::framesFit(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                static_cast<std::int64_t>(bytes.size()), kFrames);
}

} // namespace kmr::tl
