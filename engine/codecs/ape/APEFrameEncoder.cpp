/*
 * Encodes one frame of interleaved PCM into the format's frame bytes. The frame starts with a
 * checksum of the PCM, followed by entropy-coded residuals. The residuals come from each channel's
 * samples after a mid/side transform, the predictor and the level's filter cascade. The result is
 * padded and byte-swapped in 32-bit words. Each channel's filters are built once from the level
 * and reset for every frame, so one FrameEncoder serves a whole stream.
 */
#include "engine/codecs/ape/APEFrameEncoder.h"

#include "engine/codecs/ape/IAPECompress.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <algorithm>
#include <cstdint>
#include <utility>

namespace APE {

namespace {

struct FilterStage {
    unsigned order;
    unsigned fractionBits;
};

// The filter cascade of each level, in the order the decoder applies the stages.
std::vector<FilterStage> StagesForLevel(int compressionLevel) {
    switch (compressionLevel) {
    case 2000: return {{16, 11}};
    case 3000: return {{64, 11}};
    case 4000: return {{32, 10}, {256, 13}};
    case 5000: return {{16, 11}, {256, 13}, {1280, 15}};
    default: return {};
    }
}

// The frame checksum: CRC-32 of the PCM as a WAVE file holds it (8-bit samples unsigned), without
// its top bit, which the format keeps for flags.
std::uint32_t FrameChecksum(const std::uint8_t *pcm, std::size_t bytes, bool eightBit) {
    const AVCRC *table = av_crc_get_table(AV_CRC_32_IEEE_LE);
    std::uint32_t crc = UINT32_MAX;
    if (!eightBit) {
        crc = av_crc(table, crc, pcm, bytes);
    } else {
        // 8-bit samples are checksummed with their top bit flipped, a chunk at a time, leaving the
        // caller's PCM unchanged.
        std::uint8_t chunk[4096];
        for (std::size_t done = 0; done < bytes;) {
            const std::size_t count = std::min(bytes - done, sizeof chunk);
            for (std::size_t i = 0; i < count; ++i)
                chunk[i] = pcm[done + i] ^ 0x80;
            crc = av_crc(table, crc, chunk, count);
            done += count;
        }
    }
    return ~crc >> 1;
}

} // namespace

FrameEncoder::FrameEncoder(int compressionLevel, unsigned channels, unsigned bitsPerSample)
    : channels_(channels), bytesPerSample_(bitsPerSample / 8),
      predictor_(compressionLevel == COMPRESSION_LEVEL_INSANE && bitsPerSample == 24) {
    for (const FilterStage &stage : StagesForLevel(compressionLevel)) {
        for (unsigned c = 0; c < channels_; ++c)
            filters_[c].emplace_back(stage.order, stage.fractionBits);
    }
}

void FrameEncoder::unpack(const std::uint8_t *pcm, std::size_t blocks) {
    for (unsigned c = 0; c < channels_; ++c)
        samples_[c].resize(blocks);
    // Sign-extends each little-endian sample from its width: for 16-bit the shift is 16, so bytes
    // FF FF become 0xFFFF0000, which shifts back to -1.
    const unsigned shift = 32 - 8 * bytesPerSample_;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (unsigned c = 0; c < channels_; ++c, pcm += bytesPerSample_) {
            std::uint32_t raw = 0;
            for (unsigned i = 0; i < bytesPerSample_; ++i)
                raw |= std::uint32_t(pcm[i]) << (8 * i);
            samples_[c][b] = static_cast<std::int32_t>(raw << shift) >> shift;
        }
    }
}

bool FrameEncoder::encode(const std::uint8_t *pcm, std::size_t blocks, std::vector<std::uint8_t> &frame) {
    frame.clear();
    // Computed over the PCM exactly as given, before unpack, and written most significant byte
    // first ahead of the word swap below.
    const std::uint32_t checksum = FrameChecksum(pcm, blocks * channels_ * bytesPerSample_, bytesPerSample_ == 1);
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<std::uint8_t>(checksum >> shift));

    unpack(pcm, blocks);
    std::int32_t *first = samples_[0].data();
    std::int32_t *second = channels_ == 2 ? samples_[1].data() : nullptr;
    predictor_.reset();
    if (second != nullptr) {
        // Side (right minus left) first, then mid (left plus half the side, rounded towards 0).
        for (std::size_t n = 0; n < blocks; ++n) {
            const std::int32_t left = first[n];
            const auto side =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(second[n]) - static_cast<std::uint32_t>(left));
            first[n] = side;
            second[n] =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(left) + static_cast<std::uint32_t>(side / 2));
        }
        if (!predictor_.compressStereo(first, second, blocks))
            return false;
    } else {
        predictor_.compressMono(first, blocks);
    }
    for (unsigned c = 0; c < channels_; ++c) {
        // Stages run in reverse of the decoder's order, each over the previous stage's output.
        for (auto stage = filters_[c].rbegin(); stage != filters_[c].rend(); ++stage) {
            stage->reset();
            stage->compress(samples_[c].data(), blocks);
        }
    }

    // The one 32-bit residual the entropy coder cannot carry.
    for (unsigned c = 0; c < channels_; ++c) {
        // EntropyEncoder::encode doubles the magnitude, and 2^31 doubled wraps to 0, so a frame
        // holding INT32_MIN is refused.
        if (std::find(samples_[c].begin(), samples_[c].begin() + std::ptrdiff_t(blocks), INT32_MIN) !=
            samples_[c].begin() + std::ptrdiff_t(blocks))
            return false;
    }

    EntropyEncoder coder(frame);
    EntropyEncoder::Channel firstChannel;
    EntropyEncoder::Channel secondChannel;
    // Residuals alternate between the channels block by block, each channel with its own adaptive
    // state.
    for (std::size_t n = 0; n < blocks; ++n) {
        coder.encode(first[n], firstChannel);
        if (second != nullptr)
            coder.encode(second[n], secondChannel);
    }
    coder.finish();

    // Pads to whole 32-bit words and reverses each word's bytes: a b c d becomes d c b a.
    frame.resize((frame.size() + 3) & ~std::size_t(3), 0);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        std::swap(frame[i], frame[i + 3]);
        std::swap(frame[i + 1], frame[i + 2]);
    }
    return true;
}

} // namespace APE
