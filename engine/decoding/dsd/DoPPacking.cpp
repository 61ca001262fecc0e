/*
 * Interleaves pairs of DSD packets into 24-bit DoP samples, one output plane per channel, each
 * sample led by an alternating marker byte.
 */
#include "engine/decoding/dsd/DoPPacking.h"

#include "engine/decoding/dsd/BitReverseTable.h"

#include <cstddef>

namespace kmr {

namespace {

inline uint8_t NextMarker(uint8_t marker) noexcept {
    return marker == kDoPMarkerFirst ? kDoPMarkerSecond : kDoPMarkerFirst;
}

} // namespace

uint8_t PackDoP(const uint8_t *packets, uint32_t pairs, uint32_t channels, uint8_t marker, bool reverseBits,
                uint8_t *const *planes, uint32_t frameOffset) noexcept {
    uint8_t m = marker;
    for (uint32_t c = 0; c < channels; ++c) {
        // Restarting from the given marker for each channel keeps the markers of one frame equal
        // across channels. The value returned is the last channel's, which matches every other
        // channel's, or `marker` itself when there are no channels.
        m = marker;
        uint8_t *out = planes[c] + static_cast<size_t>(frameOffset) * 3;
        const uint8_t *in = packets + c;
        // Pair k reads packets 2k and 2k + 1. With two channels, channel 1 takes bytes 1 and 3,
        // then bytes 5 and 7.
        for (uint32_t k = 0; k < pairs; ++k, out += 3, in += 2 * static_cast<size_t>(channels)) {
            const uint8_t earlier = in[0];
            const uint8_t later = in[channels];
            out[0] = m;
            out[1] = reverseBits ? kBitReverseTable[earlier] : earlier;
            out[2] = reverseBits ? kBitReverseTable[later] : later;
            m = NextMarker(m);
        }
    }
    return m;
}

} // namespace kmr
