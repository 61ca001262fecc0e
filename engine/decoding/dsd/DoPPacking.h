#pragma once

#include <cstdint>

namespace kmr {

inline constexpr uint8_t kDoPMarkerFirst = 0x05;
inline constexpr uint8_t kDoPMarkerSecond = 0xFA;

// Packs `pairs` pairs of DSD packets (one byte per channel each) into DSD over PCM: for every
// channel and pair, one 24-bit big-endian sample of the marker, the channel's byte of the earlier
// packet and its byte of the later packet, written to planes[c] from frame `frameOffset` on.
// Every channel of a frame carries the same marker, alternating 0x05 and 0xFA from `marker`.
// Answers the marker of the next frame.
uint8_t PackDoP(const uint8_t *packets, uint32_t pairs, uint32_t channels, uint8_t marker, bool reverseBits,
                uint8_t *const *planes, uint32_t frameOffset) noexcept;

} // namespace kmr
