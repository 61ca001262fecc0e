#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

// How linear-PCM samples sit in memory, and moving them between that memory and plain arrays of
// one channel's samples. The audio-file services and the audio converter both store and fetch
// samples through here, so that every client format is read and written one way.
//
// Values cross as 32-bit integers whose sample's most significant bit is bit 31 (an n-bit sample
// shifted up by 32 − n), or as floating point where an n-bit integer sample v is v × 2^−(n−1).
// Integers to integers are shifted exactly (narrowing keeps the top bits); floating point to
// integers is scaled by 2^(n−1), rounded to nearest and clipped; nothing is dithered.
namespace audiotoolbox {

struct PCMSampleLayout {
    bool isFloat = false;
    bool isSigned = true;
    bool bigEndian = false;
    // A sample narrower than its container occupies the container's high bits, else its low bits.
    bool alignedHigh = true;
    bool interleaved = true;
    UInt32 containerBytes = 0;
    UInt32 bits = 0;
    UInt32 channels = 0;
    // Of one buffer: all channels when interleaved, one channel otherwise.
    UInt32 bytesPerFrame = 0;

    // Float of 32 or 64 bits, or integers of 8 to 32 bits in 1- to 4-byte containers, signed or
    // unsigned, either byte order, one frame per packet, interleaved or not; nothing otherwise.
    static std::optional<PCMSampleLayout> of(const AudioStreamBasicDescription &format) noexcept;

    UInt32 bufferCount() const noexcept { return interleaved ? 1 : channels; }
    bool isNativeFloat32() const noexcept { return isFloat && containerBytes == 4 && !bigEndian; }
};

// Where one channel's samples start at a frame, and the bytes from one of its samples to the next.
struct ChannelSamples {
    std::uint8_t *first;
    std::size_t stride;
};
ChannelSamples SamplesOfChannel(const PCMSampleLayout &layout, const AudioBufferList &buffers, UInt32 channel,
                                std::size_t frame) noexcept;

// Reads count samples. The 32-bit integer form reads integer layouts only.
void UnpackSamples(const PCMSampleLayout &layout, ChannelSamples from, std::size_t count, std::int32_t *out) noexcept;
void UnpackSamples(const PCMSampleLayout &layout, ChannelSamples from, std::size_t count, float *out) noexcept;
void UnpackSamples(const PCMSampleLayout &layout, ChannelSamples from, std::size_t count, double *out) noexcept;

// Writes count samples, into any layout.
void PackSamples(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count, const std::int32_t *in) noexcept;
void PackSamples(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count, const float *in) noexcept;
void PackSamples(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count, const double *in) noexcept;

// Writes count samples of silence (0, or the midpoint of an unsigned integer).
void PackSilence(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count) noexcept;

} // namespace audiotoolbox
