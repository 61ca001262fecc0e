#pragma once

#include "engine/codecs/ape/APEEntropyEncoder.h"
#include "engine/codecs/ape/APENNFilter.h"
#include "engine/codecs/ape/APEPredictor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace APE {

// Encodes the frames of one stream (version 3.99) at one compression level. Each frame stands
// alone: checksum, range-coded residuals, all state reset at its start.
class FrameEncoder {
public:
    // The level must be one of CompressionLevel; 1 or 2 channels of 8, 16 or 24 bits.
    FrameEncoder(int compressionLevel, unsigned channels, unsigned bitsPerSample);

    // The frame of `blocks` blocks of interleaved little-endian PCM (8-bit signed), as stored: its
    // bytes in 32-bit little-endian words, padded to a whole word. False, with the frame unusable,
    // when a residual leaves the 32 bits the format carries (only pathological input does).
    bool encode(const std::uint8_t *pcm, std::size_t blocks, std::vector<std::uint8_t> &frame);

private:
    void unpack(const std::uint8_t *pcm, std::size_t blocks);

    unsigned channels_;
    unsigned bytesPerSample_;
    // In the order the decoder applies them; the encoder runs them backwards.
    std::vector<NNFilter> filters_[2];
    Predictor predictor_;
    std::vector<std::int32_t> samples_[2];
};

} // namespace APE
