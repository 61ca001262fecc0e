#pragma once

#include <cstdint>

namespace kmr::mpeg {

// The longest frame a header can state: layer II of MPEG-2.5 at 160 kb/s and 8 kHz, padded. Free-format
// frames are looked for no farther apart.
inline constexpr std::int64_t kLargestFrame = 2881;
// The shortest: layer III of MPEG-2 at 8 kb/s and 24 kHz.
inline constexpr std::int64_t kSmallestFrame = 24;

// The frame sync, a defined version and layer, a usable bitrate index and a defined sample rate, in the
// first three bytes.
bool isFrameHeader(const std::uint8_t *header) noexcept;

// Whether the header is one of layer I.
bool isLayerI(const std::uint8_t *header) noexcept;

// The length of the frame that the header starts, padding included; 0 for a free-format frame.
std::int64_t frameLength(const std::uint8_t *header) noexcept;

// Whether next is a frame header of the same stream as header: the same version, layer, sample rate
// and channel count (the channel mode may switch between stereo, joint and dual channel). Reads four
// bytes of each.
bool isSameStream(const std::uint8_t *header, const std::uint8_t *next) noexcept;

// The layer that the header states: 1, 2 or 3.
int layer(const std::uint8_t *header) noexcept;

// The samples of a frame of the header's stream: 384 in layer I, 1152 in layer II and in layer III of
// MPEG-1, 576 in layer III of MPEG-2 and 2.5.
int samplesPerFrame(const std::uint8_t *header) noexcept;

// The sample rate that the header states, in hertz.
long sampleRate(const std::uint8_t *header) noexcept;

// The channels that the header's channel mode carries: 1 for mono, else 2.
int channelCount(const std::uint8_t *header) noexcept;

// Whether a frame of the header's stream can be length bytes long: whether a header of the same version,
// layer and sample rate states that length, at some bit rate, padded or not.
bool isFrameLengthOfStream(const std::uint8_t *header, std::int64_t length) noexcept;

// Before a frame of a layer III chain: the bytes of main data that the chain's frames so far carry and
// none of them takes, which the frame's main data may start back in; kUnknownReservoir where the frames
// before are not known (before a chain's first frame).
inline constexpr std::int64_t kUnknownReservoir = -1;

// Whether the bytes at hand of a frame, from its header on, can be those of the frame the header states,
// length bytes long: whether what its header and side information say fits its own bytes. Layer I: its
// bit allocation holds no code 15, which layer I forbids, and the allocation, scale factors and samples
// it states fit the frame. Layer II: the allocation, scale factor selection, scale factors and samples
// fit, by the allocation table that the sample rate, bit rate and channels choose. Layer III: the side
// information's fields lie within their bounds, the scale factors fit the granule's bits, and the bits
// of the granules fit the frame's own main data and what it reaches back into: no farther back than
// *reservoir holds, where that is known. *reservoir becomes what the frame leaves the next; unknown after
// an info frame, whose tag is no main data, as after a chain's first frame. Frames that the bytes at hand
// do not hold far enough to tell pass (and leave *reservoir unknown).
bool fitsFrame(const std::uint8_t *frame, std::int64_t length, std::int64_t available,
               std::int64_t *reservoir) noexcept;

// The padding slot of the header's layer: 4 bytes in layer I, 1 in layers II and III.
std::int64_t paddingSlot(const std::uint8_t *header) noexcept;

// The header's padding, in bytes.
std::int64_t padding(const std::uint8_t *header) noexcept;

} // namespace kmr::mpeg
