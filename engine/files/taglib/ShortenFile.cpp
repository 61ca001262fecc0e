/*
 * Reads a Shorten file's stream header with the decoder's own header parser, which pulls its bytes
 * through this TagLib file's reads, and turns what it parsed into StreamProperties. The file
 * counts as valid only when that parse succeeds.
 */
#include "engine/files/taglib/ShortenFile.h"

#include "engine/decoding/shorten/ShortenHeader.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kmr::tl {

ShortenFile::ShortenFile(TagLib::IOStream *stream, bool readProperties, TagLib::AudioProperties::ReadStyle)
    : TagLib::File(stream) {
    if (isOpen())
        read(readProperties);
}

ShortenFile::~ShortenFile() = default;

void ShortenFile::read(bool readProperties) {
    // The file stays invalid unless the header parses, so every early return below leaves it
    // marked invalid.
    setValid(false);
    seek(0);
    kmr::VariableLengthInput input;
    kmr::ShortenHeader header;
    const auto status = header.Read(
        [this](void *destination, int64_t length, int64_t &bytesRead) {
            const TagLib::ByteVector block = readBlock(static_cast<unsigned long>(length));
            if (!block.isEmpty())
                std::memcpy(destination, block.data(), block.size());
            bytesRead = block.size();
            return true;
        },
        input);
    if (status != kmr::ShortenHeader::Status::ok)
        return;

    if (readProperties) {
        const uint32_t rate = header.embedded.sampleRate;
        // A negative frame length in the header counts as zero frames.
        const auto frames = static_cast<uint64_t>(std::max<int64_t>(header.embedded.frameLength, 0));
        // Kilobits per second over the whole file.
        const double seconds = rate == 0 ? 0 : double(frames) / rate;
        // Example: 441000 frames at 44100 Hz is 10 s, and a 1,000,000-byte file gives 8,000,000 /
        // 10 / 1000 + 0.5 = 800.5, so 800 kbps. No rate or no frames gives 0.
        const double kilobits = seconds > 0 ? double(length()) * 8 / seconds / 1000 + 0.5 : 0;
        const int bitrate = static_cast<int>(std::min<double>(kilobits, INT_MAX));
        properties_ = std::make_unique<StreamProperties>(rate, static_cast<uint32_t>(header.parameters.channelCount),
                                                         header.embedded.bitsPerSample, frames, bitrate);
    }
    setValid(true);
}

} // namespace kmr::tl
