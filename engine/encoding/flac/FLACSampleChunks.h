#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kmr::flac {

// The samples of the scratch array through which narrow samples reach libFLAC: 2048 bytes.
inline constexpr std::size_t kScratchSamples = 512;

// Hands frames frames of interleaved samples, each in the high bits of a 32-bit word, to process as
// right-aligned values of bits bits (the shift keeps the sign), in order, in chunks of at most
// kScratchSamples / channels frames through a scratch array on the stack: nothing is allocated.
// process(const std::int32_t *samples, std::uint32_t frames) answers false to stop; the result is
// whether every chunk was taken.
template <typename Process>
bool processRightAligned(const std::int32_t *samples, unsigned channels, unsigned bits, std::uint32_t frames,
                         Process &&process) {
    std::int32_t scratch[kScratchSamples];
    const std::uint32_t framesPerChunk = static_cast<std::uint32_t>(kScratchSamples / channels);
    const unsigned shift = 32 - bits;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t count = std::min(frames - done, framesPerChunk);
        const std::int32_t *from = samples + std::size_t(done) * channels;
        for (std::size_t i = 0; i < std::size_t(count) * channels; ++i)
            scratch[i] = from[i] >> shift;
        if (!process(static_cast<const std::int32_t *>(scratch), count))
            return false;
        done += count;
    }
    return true;
}

} // namespace kmr::flac
