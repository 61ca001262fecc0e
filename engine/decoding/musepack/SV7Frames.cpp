#include "engine/decoding/musepack/SV7Frames.h"

#include "engine/decoding/musepack/SourceBytes.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kmr::musepack {

namespace {

// The magic and the header's fields, up to the encoder version in the high byte of the sixth word;
// the first frame follows in the same word.
constexpr std::uint64_t kHeaderBits = 32 + 168;
constexpr unsigned kLengthFieldBits = 20;
// The bits of the smallest frame's content: the first band's two 4-bit resolutions, then a 1-bit
// code for each channel of each further band.
constexpr unsigned kFirstBandBits = 8;
constexpr unsigned kBandCodeBits = 2;
constexpr std::int64_t kChunkBytes = 65536;

// The 32-bit words of the stream, read from the source a chunk at a time.
class StreamWords {
public:
    StreamWords(KMRInputSource &input, std::int64_t headerPosition) : input_(input), headerPosition_(headerPosition) {}

    // The `count` (at most 32) bits at the position, in bits from the magic; nothing when the file
    // does not hold the words they are in.
    std::optional<std::uint32_t> bits(std::uint64_t position, unsigned count) {
        const std::uint64_t word = position / 32;
        const unsigned within = position % 32;
        const std::optional<std::uint32_t> high = at(word);
        if (!high)
            return std::nullopt;
        std::uint64_t value = std::uint64_t{*high} << 32;
        if (within + count > 32) {
            const std::optional<std::uint32_t> low = at(word + 1);
            if (!low)
                return std::nullopt;
            value |= *low;
        }
        return static_cast<std::uint32_t>(value << within >> (64 - count));
    }

private:
    // The word as libmpcdec swaps it: little-endian in the file.
    std::optional<std::uint32_t> at(std::uint64_t word) {
        const std::int64_t offset = headerPosition_ + std::int64_t(word) * 4;
        if (offset < chunkStart_ || offset + 4 > chunkStart_ + std::int64_t(chunk_.size())) {
            chunk_ = readAt(input_, offset, kChunkBytes);
            chunkStart_ = offset;
            if (chunk_.size() < 4)
                return std::nullopt;
        }
        const std::uint8_t *bytes = chunk_.data() + (offset - chunkStart_);
        return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
               std::uint32_t{bytes[3]} << 24;
    }

    KMRInputSource &input_;
    std::int64_t headerPosition_;
    std::vector<std::uint8_t> chunk_;
    std::int64_t chunkStart_ = 0;
};

} // namespace

std::uint64_t sv7FrameCapacity(std::int64_t streamBytes, unsigned maxBand) {
    const std::uint64_t bits = streamBytes > 0 ? std::uint64_t(streamBytes) * 8 : 0;
    if (bits <= kHeaderBits)
        return 0;
    return (bits - kHeaderBits) / (kLengthFieldBits + kFirstBandBits + kBandCodeBits * std::uint64_t{maxBand});
}

SV7FrameWalk::SV7FrameWalk(std::int64_t headerPosition, std::uint64_t frames)
    : headerPosition_(headerPosition), frames_(frames), position_(kHeaderBits) {}

bool SV7FrameWalk::reaches(KMRInputSource &input, std::uint64_t frame) {
    const std::uint64_t wanted = std::min(frame + 1, frames_);
    if (held_ < wanted && !ended_) {
        std::int64_t offset = 0;
        if (!input.getOffset(&offset, nullptr))
            return false;
        StreamWords words(input, headerPosition_);
        for (; held_ < wanted; ++held_) {
            const std::optional<std::uint32_t> length = words.bits(position_, kLengthFieldBits);
            if (!length) {
                ended_ = true;
                break;
            }
            position_ += kLengthFieldBits + *length;
        }
        if (!input.seekToOffset(offset, nullptr))
            return false;
    }
    return frame < held_ || held_ == frames_;
}

} // namespace kmr::musepack
