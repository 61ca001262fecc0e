#pragma once

#include "engine/files/taglib/PreciseLength.h"

#include <taglib/audioproperties.h>

#include <cstdint>

namespace kmr::tl {

// The audio properties of the file classes of our own (DSF, DSDIFF, Shorten): what their headers
// give, with the length worked out from the sample count in 64 bits.
class StreamProperties final : public TagLib::AudioProperties, public PreciseLength {
public:
    // `bitrate` in kilobits per second.
    StreamProperties(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample, uint64_t sampleCount, int bitrate);

    // Whole seconds.
    int length() const override;
    // sampleCount × 1000 / sampleRate, at most INT_MAX; 0 without a rate.
    int lengthInMilliseconds() const override;
    int bitrate() const override { return bitrate_; }
    int sampleRate() const override;
    int channels() const override;
    int bitsPerSample() const;
    // Samples per channel (DSD: 1-bit samples).
    uint64_t sampleCount() const noexcept { return sampleCount_; }

private:
    uint32_t sampleRate_;
    uint32_t channels_;
    uint32_t bitsPerSample_;
    uint64_t sampleCount_;
    int bitrate_;
};

} // namespace kmr::tl
