/*
 * Decodes a TTA1 stream into PCM. init_get_info skips an optional ID3v2 tag, parses and checks the
 * header, turns the seek table into absolute frame offsets and sets up one predictor state per
 * channel. process_stream then walks the frames in order: loadFrame reads each whole frame and
 * verifies its checksum, decodeSamples turns its residuals into PCM, and finishFrame requires the
 * bit reader to end exactly at the checksum. set_position picks a frame through the seek table and
 * resets the per-frame state. ioOffset_ and bufferedFrame_ let consecutive frames and repeated
 * seeks to one frame avoid needless seeks and reads.
 */
#include "engine/codecs/tta/tta_decoder.h"

#include "engine/codecs/tta/TTACRC32.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tta {
namespace {

// Sentinel for bufferedFrame_ and ioOffset_: no frame buffered, or input position not known.
constexpr std::uint64_t kUnknown = UINT64_MAX;
constexpr std::size_t kID3v2HeaderSize = 10;

// The size of an ID3v2 tag whose 10-byte header `h` holds, footer included; 0 when `h` is not one.
std::uint64_t id3v2TagSize(const std::uint8_t *h) {
    // Answers 0 when the signature is absent or either version byte is 0xFF.
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF)
        return 0;
    std::uint64_t size = 0;
    // Bytes 6 to 9 hold the size seven bits per byte, high byte first, and a set top bit means no
    // tag. For 00 00 02 01 the size is 2 << 7 | 1 = 257, so the tag spans 267 bytes, or 277 with
    // the footer flag (0x10 in byte 5).
    for (int i = 6; i < 10; ++i) {
        if (h[i] & 0x80)
            return 0;
        size = size << 7 | h[i];
    }
    const bool footer = (h[5] & 0x10) != 0;
    return kID3v2HeaderSize + size + (footer ? kID3v2HeaderSize : 0);
}

} // namespace

tta_decoder::tta_decoder(TTA_io_callback *iocb) noexcept : io_(iocb) {}

tta_decoder::~tta_decoder() = default;

void tta_decoder::init_get_info(TTA_info *info, std::uint64_t pos) {
    withMemoryErrors([&] {
        layout_.reset();
        reader_.reset();
        bufferedFrame_ = kUnknown;
        ioOffset_ = kUnknown;
        pendingError_ = TTA_NO_ERROR;

        // Without a seek callback, a stream starting at byte 0 is read on from where the input
        // stands.
        if (pos != 0 || io_->seek != nullptr)
            seekTo(io_, pos);
        std::uint8_t header[kHeaderSize];
        // The first 10 bytes decide whether an ID3v2 tag comes first; without one they stay as the
        // header's start and only the other 12 are read.
        readExactly(io_, header, kID3v2HeaderSize);
        std::uint64_t start = pos;
        // With a tag the header follows it, so `start` moves past the tag and the whole 22-byte
        // header is read again from there.
        if (const std::uint64_t tagSize = id3v2TagSize(header); tagSize != 0) {
            start += tagSize;
            seekTo(io_, start);
            readExactly(io_, header, kHeaderSize);
        } else {
            readExactly(io_, header + kID3v2HeaderSize, kHeaderSize - kID3v2HeaderSize);
        }
        const TTA_info parsed = parseHeader(header);
        const TTALayout layout = layoutForInfo(parsed);
        // readSeekTable reads both layout_ and info_, so they are set first. On its failure
        // layout_ is cleared again, so process_stream and set_position refuse to run.
        info_ = parsed;
        layout_ = layout;
        try {
            readSeekTable(start + kHeaderSize);
        } catch (...) {
            layout_.reset();
            throw;
        }
        channels_.assign(parsed.nch, TTAChannel{});
        frameIndex_ = 0;
        frameRemaining_ = 0;
        // The seek table was just read, so the input stands at the first frame and loading it
        // needs no seek.
        ioOffset_ = frameOffsets_.front();
        *info = parsed;
    });
}

void tta_decoder::readSeekTable(std::uint64_t tableOffset) {
    // One u32 per frame plus their CRC-32. The whole table is read and checked before any entry is
    // used.
    const std::uint64_t count = layout_->frameCount;
    const std::size_t tableSize = std::size_t(count) * 4;
    std::vector<std::uint8_t> table;
    readIntoBuffer(io_, table, tableSize + 4, 0);
    if (crc32(table.data(), tableSize) != loadLE32(table.data() + tableSize))
        throw tta_exception(TTA_FILE_ERROR);

    // Offsets are absolute, and the extra last entry marks the data's end, so frame i's size is
    // frameOffsets_[i + 1] - frameOffsets_[i].
    frameOffsets_.resize(count + 1);
    std::uint64_t offset = tableOffset + tableSize + 4;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t size = loadLE32(table.data() + i * 4);
        // Every residual takes at least one bit, and the checksum four bytes.
        const std::uint64_t smallest = 4 + (layout_->lengthOfFrame(i) * info_.nch + 7) / 8;
        // A 1000-sample frame in stereo needs at least 4 + (2000 + 7) / 8 = 254 bytes. Every size
        // is therefore at least 4, which loadFrame and finishFrame rely on when they take off the
        // checksum.
        if (size < smallest)
            throw tta_exception(TTA_FILE_ERROR);
        frameOffsets_[i] = offset;
        offset += size;
    }
    frameOffsets_[count] = offset;
}

void tta_decoder::loadFrame(std::uint64_t index) {
    const std::uint64_t offset = frameOffsets_[index];
    const auto size = std::size_t(frameOffsets_[index + 1] - offset);
    // Cleared first, so a failed load never leaves an unverified frame marked as buffered.
    bufferedFrame_ = kUnknown;
    // Frames lie back to back, so a sequential read needs no seek. ioOffset_ is unknown while a
    // seek or read is under way, so a failure there forces a seek on the next load.
    if (ioOffset_ != offset) {
        ioOffset_ = kUnknown;
        seekTo(io_, offset);
    }
    ioOffset_ = kUnknown;
    // The bit reader's padding lies past the data: the checksum's four bytes, then zeros.
    readIntoBuffer(io_, frame_, size, TTABitReader::kPadding - 4);
    ioOffset_ = frameOffsets_[index + 1];
    // Zeroes the padding so the bit reader's look-ahead past the checksum sees fixed bytes.
    std::memset(frame_.data() + size, 0, TTABitReader::kPadding - 4);
    // The data bytes are checked against the CRC-32 in the frame's last four bytes before any of
    // its samples is decoded.
    if (crc32(frame_.data(), size - 4) != loadLE32(frame_.data() + size - 4))
        throw tta_exception(TTA_FILE_ERROR);
    bufferedFrame_ = index;
}

void tta_decoder::startFrame() {
    const std::size_t dataSize = std::size_t(frameOffsets_[frameIndex_ + 1] - frameOffsets_[frameIndex_]) - 4;
    // Every frame starts from fresh predictor and Rice state, which is what lets set_position
    // resume at any frame.
    for (TTAChannel &channel : channels_)
        channel.reset(layout_->depth);
    // The reader covers the data alone; the checksum and the zeros behind it serve as its padding.
    reader_.emplace(frame_.data(), frame_.data() + dataSize);
    frameRemaining_ = layout_->lengthOfFrame(frameIndex_);
}

void tta_decoder::finishFrame(TTA_CALLBACK tta_callback) {
    const std::uint64_t size = frameOffsets_[frameIndex_ + 1] - frameOffsets_[frameIndex_];
    // A frame whose bits do not end exactly at its checksum is damaged, even when the checksum
    // matched.
    const bool exact = reader_->consumedBytes() == size - 4;
    reader_.reset();
    if (!exact)
        throw tta_exception(TTA_FILE_ERROR);
    if (tta_callback != nullptr) {
        const std::uint64_t length = layout_->lengthOfFrame(frameIndex_);
        // 1000 bytes holding 441 sample frames at 44100 Hz give 1000 * 8 * 44100 / (441 * 1000) =
        // 800 kbit/s.
        const std::uint64_t rate = size * 8 * info_.sps / (length * 1000);
        tta_callback(std::uint32_t(rate), std::uint32_t(frameIndex_ + 1), std::uint32_t(layout_->frameCount));
    }
    ++frameIndex_;
}

int tta_decoder::process_stream(std::uint8_t *output, std::uint32_t out_bytes, TTA_CALLBACK tta_callback) {
    if (!layout_)
        throw tta_exception(TTA_NOT_SUPPORTED);
    if (pendingError_ != TTA_NO_ERROR)
        throw tta_exception(pendingError_);

    // Capped at INT_MAX because the count is answered as an int. 4000 bytes of 16-bit stereo, at 4
    // bytes per sample frame, allow 1000.
    const std::uint32_t wanted = std::min<std::uint32_t>(out_bytes / layout_->frameBytes, INT_MAX);
    std::uint32_t written = 0;
    try {
        withMemoryErrors([&] {
            while (written < wanted) {
                // Between frames: stop at the stream's end, or else load the frame unless its
                // verified bytes are already in memory, then start it.
                if (!reader_) {
                    if (frameIndex_ >= layout_->frameCount)
                        break;
                    if (bufferedFrame_ != frameIndex_)
                        loadFrame(frameIndex_);
                    startFrame();
                }
                // Each step stays within one TTA frame, so one call may cross frame ends and one
                // frame may span calls.
                const auto count = std::uint32_t(std::min<std::uint64_t>(wanted - written, frameRemaining_));
                decodeSamples(output + std::size_t(written) * layout_->frameBytes, count);
                written += count;
                frameRemaining_ -= count;
                if (frameRemaining_ == 0)
                    finishFrame(tta_callback);
            }
        });
    } catch (const tta_exception &e) {
        // The stream stays failed until a new position is set; what was decoded before the
        // failure in this call is still delivered.
        reader_.reset();
        // The error is kept for the next call; when nothing was decoded in this call it is thrown
        // at once.
        pendingError_ = e.code();
        if (written == 0)
            throw;
    }
    return int(written);
}

void tta_decoder::set_position(std::uint32_t seconds, std::uint32_t *new_pos, std::uint64_t *new_frame) {
    if (!layout_)
        throw tta_exception(TTA_NOT_SUPPORTED);
    // A target past the stream's end is a seek error, while exactly the end is allowed.
    const std::uint64_t target = std::uint64_t(seconds) * info_.sps;
    if (target > info_.samples)
        throw tta_exception(TTA_SEEK_ERROR);
    // With 1000 sample frames per frame and 3000 in all, target 3000 gives index 3, equal to
    // frameCount. Nothing is sought, and process_stream then answers 0. The input moves only when
    // the frame is neither buffered nor where the input already stands.
    const std::uint64_t index = target / layout_->frameLength;
    // A frame already read and verified is decoded again from memory.
    if (index < layout_->frameCount && index != bufferedFrame_ && ioOffset_ != frameOffsets_[index]) {
        ioOffset_ = kUnknown;
        seekTo(io_, frameOffsets_[index]);
        ioOffset_ = frameOffsets_[index];
    }
    frameIndex_ = index;
    frameRemaining_ = 0;
    reader_.reset();
    pendingError_ = TTA_NO_ERROR;
    // new_pos truncates: a frame starting at sample 88200 at 44100 Hz answers 2, while new_frame
    // gives 88200 exactly.
    const std::uint64_t start = index * layout_->frameLength;
    *new_pos = std::uint32_t(start / info_.sps);
    if (new_frame != nullptr)
        *new_frame = start;
}

void tta_decoder::decodeSamples(std::uint8_t *output, std::uint32_t count) {
    // The key depth * 4 + min(nch, 3) picks a specialised loop. 16-bit with 6 channels gives 11
    // and the generic <2, 0>; the default takes 24-bit with three or more channels.
    switch (layout_->depth * 4 + std::min(info_.nch, 3u)) {
    case 1 * 4 + 1: decodeSamplesAs<1, 1>(output, count); break;
    case 1 * 4 + 2: decodeSamplesAs<1, 2>(output, count); break;
    case 1 * 4 + 3: decodeSamplesAs<1, 0>(output, count); break;
    case 2 * 4 + 1: decodeSamplesAs<2, 1>(output, count); break;
    case 2 * 4 + 2: decodeSamplesAs<2, 2>(output, count); break;
    case 2 * 4 + 3: decodeSamplesAs<2, 0>(output, count); break;
    case 3 * 4 + 1: decodeSamplesAs<3, 1>(output, count); break;
    case 3 * 4 + 2: decodeSamplesAs<3, 2>(output, count); break;
    default: decodeSamplesAs<3, 0>(output, count); break;
    }
}

// The inner loop, specialised by sample depth and, for mono and stereo, by channel count
// (Channels 0: any count).
template <std::uint32_t Depth, std::uint32_t Channels>
void tta_decoder::decodeSamplesAs(std::uint8_t *output, std::uint32_t count) {
    const std::uint32_t nch = Channels != 0 ? Channels : info_.nch;
    TTAChannel *const channels = channels_.data();
    // The loop works on a local copy of the reader and stores it back at the end. A throw drops
    // the copy, and process_stream then discards reader_ as well.
    TTABitReader reader = *reader_;
    std::uint32_t values[kMaxChannels];

    for (std::uint32_t s = 0; s < count; ++s) {
        for (std::uint32_t c = 0; c < nch; ++c) {
            TTAChannel &channel = channels[c];
            const std::int32_t residual = reader.readResidual(channel.rice);
            if (reader.overrun()) [[unlikely]]
                throw tta_exception(TTA_FILE_ERROR);
            // Additions wrap in uint32_t, as in the encoder. The adaptive filter is undone first,
            // then the fixed prediction from the channel's last sample.
            std::uint32_t value = std::uint32_t(residual) + std::uint32_t(channel.filter.predict());
            channel.filter.update(value, residual);
            value += std::uint32_t(fixedPrediction(channel.previous, Depth));
            channel.previous = std::int32_t(value);
            values[c] = value;
        }

        // Inter-channel decorrelation: the last channel carries itself less half the difference
        // before it, every other channel its difference to the next.
        if (nch > 1) {
            // In stereo the stream holds -6 and 7. The last becomes 7 + (-6 / 2) = 4 and the first
            // 4 - (-6) = 10, giving left 10 and right 4.
            values[nch - 1] += std::uint32_t(std::int32_t(values[nch - 2]) / 2);
            for (std::uint32_t c = nch - 1; c-- > 0;)
                values[c] = values[c + 1] - values[c];
        }

        for (std::uint32_t c = 0; c < nch; ++c) {
            const std::uint32_t v = values[c];
            // 8-bit samples go out offset by 0x80 as unsigned; wider ones as their low bytes,
            // little-endian.
            if constexpr (Depth == 1) {
                *output++ = std::uint8_t(v + 0x80);
            } else {
                *output++ = std::uint8_t(v);
                *output++ = std::uint8_t(v >> 8);
                if constexpr (Depth == 3)
                    *output++ = std::uint8_t(v >> 16);
            }
        }
    }
    *reader_ = reader;
}

} // namespace tta
