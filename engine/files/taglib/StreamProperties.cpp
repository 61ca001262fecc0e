/*
 * Answers TagLib's AudioProperties queries from the header values it was built with. Each value is
 * narrowed to int with saturation, and a zero sample rate gives zero lengths instead of a
 * division.
 */
#include "engine/files/taglib/StreamProperties.h"

#include <algorithm>
#include <climits>

namespace kmr::tl {

namespace {

// Saturates at INT_MAX rather than wrapping when a wide value is narrowed.
int Clamped(uint64_t value) {
    return static_cast<int>(std::min<uint64_t>(value, INT_MAX));
}

} // namespace

StreamProperties::StreamProperties(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample, uint64_t sampleCount,
                                   int bitrate)
    : TagLib::AudioProperties(Average), sampleRate_(sampleRate), channels_(channels), bitsPerSample_(bitsPerSample),
      sampleCount_(sampleCount), bitrate_(bitrate) {}

int StreamProperties::length() const {
    return sampleRate_ == 0 ? 0 : Clamped(sampleCount_ / sampleRate_);
}

int StreamProperties::lengthInMilliseconds() const {
    if (sampleRate_ == 0)
        return 0;
    // Exact for any 64-bit count: whole seconds and the remainder apart.
    const uint64_t seconds = sampleCount_ / sampleRate_;
    // Example: 100000 samples at 44100 Hz give 2 s and a rest of 11800 × 1000 / 44100 = 267, so
    // 2267 ms. The rest is below the rate, so multiplying it by 1000 stays within 64 bits.
    const uint64_t rest = (sampleCount_ % sampleRate_) * 1000 / sampleRate_;
    // Seconds above INT_MAX / 1000 would pass INT_MAX once multiplied, so they answer INT_MAX
    // directly.
    return seconds > uint64_t(INT_MAX) / 1000 ? INT_MAX : Clamped(seconds * 1000 + rest);
}

int StreamProperties::sampleRate() const {
    return Clamped(sampleRate_);
}

int StreamProperties::channels() const {
    return Clamped(channels_);
}

int StreamProperties::bitsPerSample() const {
    return Clamped(bitsPerSample_);
}

} // namespace kmr::tl
