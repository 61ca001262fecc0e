#pragma once

#include "platform/coreaudio/AudioStreamBasicDescription.h"

#include <cstdint>
#include <optional>
#include <string>

// Predicates, conversions and texts of stream descriptions. Byte counts that do not fit their types (in
// the equivalents and the common formats' constructor) wrap around; nothing here fails.
namespace omberlyn {

// The four common PCM sample formats.
enum class CommonPCMFormat { float32, float64, int16, int32 };

// Linear PCM of the common format, packed, one frame per packet.
AudioStreamBasicDescription makeStreamDescription(CommonPCMFormat commonFormat, Float64 sampleRate,
                                                  UInt32 channelsPerFrame, bool isInterleaved);

// The common format the description is, or none: native-endian packed linear PCM with channels, one frame
// per packet, of one of the four.
std::optional<CommonPCMFormat> commonFormat(const AudioStreamBasicDescription &self) noexcept;

bool isPCM(const AudioStreamBasicDescription &self) noexcept;
// The bytes of a sample, times the channels of a frame, are the bytes of a frame.
bool isImplicitlyPacked(const AudioStreamBasicDescription &self) noexcept;
bool isSignedInteger(const AudioStreamBasicDescription &self) noexcept;
bool isFixedPoint(const AudioStreamBasicDescription &self) noexcept;
bool isFloat(const AudioStreamBasicDescription &self) noexcept;
bool isInteger(const AudioStreamBasicDescription &self) noexcept;
bool isNonInterleaved(const AudioStreamBasicDescription &self) noexcept;
bool isInterleaved(const AudioStreamBasicDescription &self) noexcept;
// The channels of one buffer: 1 when non-interleaved.
UInt32 interleavedChannelCount(const AudioStreamBasicDescription &self) noexcept;
// The buffers: one per channel when non-interleaved.
UInt32 channelStreamCount(const AudioStreamBasicDescription &self) noexcept;
UInt32 channelCount(const AudioStreamBasicDescription &self) noexcept;
bool isBigEndian(const AudioStreamBasicDescription &self) noexcept;
bool isLittleEndian(const AudioStreamBasicDescription &self) noexcept;
// This platform is little-endian.
bool isNativeEndian(const AudioStreamBasicDescription &self) noexcept;
bool isPacked(const AudioStreamBasicDescription &self) noexcept;
bool isAlignedHigh(const AudioStreamBasicDescription &self) noexcept;
bool isNonMixable(const AudioStreamBasicDescription &self) noexcept;
bool isMixable(const AudioStreamBasicDescription &self) noexcept;
// The bytes of one sample as the frame holds it; 0 when the frame does not divide into the channels of
// a buffer.
std::int64_t sampleWordSize(const AudioStreamBasicDescription &self) noexcept;
bool isUnpackedPCM(const AudioStreamBasicDescription &self) noexcept;
bool isUnaligned(const AudioStreamBasicDescription &self) noexcept;
std::int64_t fractionalBits(const AudioStreamBasicDescription &self) noexcept;
std::int64_t byteSize(const AudioStreamBasicDescription &self, std::int64_t frameCount) noexcept;
// 0 for a format without a frame size.
std::int64_t frameCount(const AudioStreamBasicDescription &self, std::int64_t byteSize) noexcept;
// In seconds.
Float64 packetDuration(const AudioStreamBasicDescription &self) noexcept;

// The same linear PCM with the other interleaving; the description itself when it is so already. None for
// other formats, and for non-interleaving a format without channels.
std::optional<AudioStreamBasicDescription> nonInterleavedEquivalent(const AudioStreamBasicDescription &self) noexcept;
std::optional<AudioStreamBasicDescription> interleavedEquivalent(const AudioStreamBasicDescription &self) noexcept;
// Non-interleaved packed Float32 at the same rate and channels; none for other formats than linear PCM.
std::optional<AudioStreamBasicDescription> standardEquivalent(const AudioStreamBasicDescription &self) noexcept;
// All fields zero.
void reset(AudioStreamBasicDescription &self) noexcept;

// Format, flags, rate, channels, bits, bytes per packet, frames per packet and bytes per frame all equal
// (a NaN rate is never equal).
bool isEqualTo(const AudioStreamBasicDescription &self, const AudioStreamBasicDescription &other) noexcept;
// As isEqualTo, where a field that is zero on either side matches anything; a NaN rate never matches.
bool isCongruentTo(const AudioStreamBasicDescription &self, const AudioStreamBasicDescription &other) noexcept;

// The audio-format services' name of the format; none when they have none.
std::optional<std::string> formatName(const AudioStreamBasicDescription &self);
// "2 ch @ 44100 Hz, Float32, interleaved", "2 ch @ 96000 Hz, 24-bit little-endian signed integer, packed in
// 3 bytes", "2 ch @ 44100 Hz, MPEG-4 Low Complexity AAC, 0 bits/channel, 0 bytes/packet, 1024 frames/packet,
// 0 bytes/frame".
std::string formatDescription(const AudioStreamBasicDescription &self);

} // namespace omberlyn
