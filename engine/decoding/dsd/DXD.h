#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kmr {

// One half of the symmetric 96-tap low-pass filter that turns 1-bit DSD into PCM at an eighth of
// its rate; the impulse response, newest sample first, is c[47] ... c[0], c[0] ... c[47].
extern const std::array<double, 48> kDSDToPCMFilterCoefficients;

// The filter state of one channel: a ring of its 16 most recent DSD bytes.
class DXD {
public:
    // Starts from the DSD idle pattern 0x69; throws std::bad_alloc when memory is short.
    DXD();

    // Filters `count` DSD bytes, taken `stride` bytes apart, into `count` samples: one sample per
    // byte, each the response to the 96 most recent 1-bit samples counted as +1 or -1.
    // `msbFirst` tells whether a byte's earliest sample is its most significant bit.
    void Translate(size_t count, const uint8_t *input, size_t stride, bool msbFirst, float *output) noexcept;

private:
    struct Record {
        std::array<uint8_t, 16> history;
        uint32_t position;
    };
    std::unique_ptr<Record> record_;
};

} // namespace kmr
