/*
 * Converts the TTA1 file header to and from TTA_info, checks that info and derives the frame
 * layout from it, and wraps the I/O callbacks in loops that throw tta_exception on any failure.
 * Parsing verifies the header's magic and checksum, but only layoutForInfo checks its fields.
 */
#include "engine/codecs/tta/TTAFormat.h"

#include "engine/codecs/tta/TTACRC32.h"
#include "engine/codecs/tta/tta_exception.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tta {

TTALayout layoutForInfo(const TTA_info &info) {
    // Encryption is reported apart from other bad formats, before any field is checked.
    if (info.format == TTA_FORMAT_ENCRYPTED)
        throw tta_exception(TTA_PASSWORD_ERROR);
    if (info.format != TTA_FORMAT_SIMPLE || info.nch == 0 || info.bps == 0 || info.sps == 0)
        throw tta_exception(TTA_FORMAT_ERROR);
    if (info.nch > kMaxChannels || info.bps > kMaxBitsPerSample || info.sps > kMaxSampleRate)
        throw tta_exception(TTA_NOT_SUPPORTED);

    TTALayout layout{};
    // Bytes per sample, rounded up: 20 bits take 3.
    layout.depth = (info.bps + 7) / 8;
    layout.frameBytes = layout.depth * info.nch;
    // Samples per channel in a frame: 44100 Hz gives 46080.
    layout.frameLength = std::uint64_t(info.sps) * 256 / 245;
    // This is a ceiling division. 100000 samples at 46080 a frame make 3 frames, the last 100000 −
    // 2 × 46080 = 7840 long. 0 samples give no frames and a last length of 0.
    layout.frameCount = (std::uint64_t(info.samples) + layout.frameLength - 1) / layout.frameLength;
    layout.lastFrameLength = info.samples - (layout.frameCount > 0 ? (layout.frameCount - 1) * layout.frameLength : 0);
    return layout;
}

TTA_info parseHeader(const std::uint8_t (&bytes)[kHeaderSize]) {
    if (std::memcmp(bytes, "TTA1", 4) != 0)
        throw tta_exception(TTA_FORMAT_ERROR);
    // The magic is checked first, so a stream that is not TTA reports a format error. Only then is
    // the checksum compared over every byte before its own last four.
    if (crc32(bytes, kHeaderSize - 4) != loadLE32(bytes + kHeaderSize - 4))
        throw tta_exception(TTA_FILE_ERROR);
    TTA_info info{};
    info.format = std::uint32_t(bytes[4]) | std::uint32_t(bytes[5]) << 8;
    info.nch = std::uint32_t(bytes[6]) | std::uint32_t(bytes[7]) << 8;
    info.bps = std::uint32_t(bytes[8]) | std::uint32_t(bytes[9]) << 8;
    info.sps = loadLE32(bytes + 10);
    info.samples = loadLE32(bytes + 14);
    return info;
}

void writeHeader(const TTA_info &info, std::uint8_t (&bytes)[kHeaderSize]) noexcept {
    std::memcpy(bytes, "TTA1", 4);
    bytes[4] = std::uint8_t(info.format);
    bytes[5] = std::uint8_t(info.format >> 8);
    bytes[6] = std::uint8_t(info.nch);
    bytes[7] = std::uint8_t(info.nch >> 8);
    bytes[8] = std::uint8_t(info.bps);
    bytes[9] = std::uint8_t(info.bps >> 8);
    storeLE32(bytes + 10, info.sps);
    storeLE32(bytes + 14, info.samples);
    // The checksum is written last so that it covers the fields just stored.
    storeLE32(bytes + 18, crc32(bytes, kHeaderSize - 4));
}

namespace {

// The callbacks move at most this much per call, well inside their signed 32-bit results.
constexpr std::size_t kMaxTransfer = std::size_t(1) << 30;

} // namespace

std::size_t readUpTo(TTA_io_callback *io, std::uint8_t *buffer, std::size_t size) {
    if (io->read == nullptr)
        throw tta_exception(TTA_READ_ERROR);
    std::size_t done = 0;
    while (done < size) {
        const auto ask = std::uint32_t(std::min(size - done, kMaxTransfer));
        const std::int32_t got = io->read(io, buffer + done, ask);
        // A negative count, or one larger than asked, is an error. A count of 0 ends the read
        // early with a short total.
        if (got < 0 || std::uint32_t(got) > ask)
            throw tta_exception(TTA_READ_ERROR);
        if (got == 0)
            break;
        done += std::uint32_t(got);
    }
    return done;
}

void readExactly(TTA_io_callback *io, std::uint8_t *buffer, std::size_t size) {
    if (readUpTo(io, buffer, size) != size)
        throw tta_exception(TTA_READ_ERROR);
}

void writeExactly(TTA_io_callback *io, const std::uint8_t *buffer, std::size_t size) {
    if (io->write == nullptr)
        throw tta_exception(TTA_WRITE_ERROR);
    std::size_t done = 0;
    while (done < size) {
        const auto ask = std::uint32_t(std::min(size - done, kMaxTransfer));
        const std::int32_t put = io->write(io, buffer + done, ask);
        // A write that makes no progress would otherwise loop for ever.
        if (put <= 0 || std::uint32_t(put) > ask)
            throw tta_exception(TTA_WRITE_ERROR);
        done += std::uint32_t(put);
    }
}

void seekTo(TTA_io_callback *io, std::uint64_t offset) {
    // Offsets beyond the signed 64-bit range are refused before the cast, and the callback must
    // answer exactly the position asked for.
    if (io->seek == nullptr || offset > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        throw tta_exception(TTA_SEEK_ERROR);
    if (io->seek(io, std::int64_t(offset)) != std::int64_t(offset))
        throw tta_exception(TTA_SEEK_ERROR);
}

void readIntoBuffer(TTA_io_callback *io, std::vector<std::uint8_t> &buffer, std::size_t size, std::size_t padding) {
    constexpr std::size_t kFirstStep = std::size_t(1) << 20;
    std::size_t have = 0;
    while (have < size) {
        std::size_t upTo = size;
        if (buffer.size() < size + padding) {
            // Until the buffer can hold the whole frame, it grows in steps: 1 MiB, then double
            // what has been read. A size claimed by a damaged stream therefore fails on a short
            // read before memory for all of it is taken. For 5 MiB, the reads run to 1, 2, 4, then
            // 5 MiB.
            upTo = std::min(size, std::max(have * 2, kFirstStep));
            if (buffer.size() < upTo + padding)
                buffer.resize(upTo + padding);
        }
        readExactly(io, buffer.data() + have, upTo - have);
        have = upTo;
    }
    // This makes room for the padding even when size is 0 and the loop never ran.
    if (buffer.size() < size + padding)
        buffer.resize(size + padding);
}

} // namespace tta
