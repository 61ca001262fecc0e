#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <soxr.h>

namespace avfaudio::soxr {

// A libsoxr quality recipe and its flags (SOXR_HQ, SOXR_MINIMUM_PHASE, ...).
struct Recipe {
    unsigned long quality = SOXR_HQ;
    unsigned long flags = 0;
    friend bool operator==(const Recipe &, const Recipe &) = default;
};

// Owns one libsoxr stream resampler of deinterleaved 32-bit float, run on the caller's thread
// (soxr_runtime_spec(1)). Everything it needs beyond its first blocks is allocated by then, so a
// resampler that has run once at its largest block sizes runs on without allocating.
class SoxrResampler {
public:
    // Null, with libsoxr's message in *error, when libsoxr refuses.
    static std::unique_ptr<SoxrResampler> make(double inputRate, double outputRate, unsigned channels, Recipe recipe,
                                               std::string *error = nullptr);
    ~SoxrResampler();
    SoxrResampler(const SoxrResampler &) = delete;
    SoxrResampler &operator=(const SoxrResampler &) = delete;

    // Takes up to inputFrames frames (of which *consumed were taken) and writes up to outputFrames
    // (*produced). A null input ends the stream: the rest of the signal is then written out.
    // False when libsoxr fails.
    bool process(const float *const *input, std::size_t inputFrames, std::size_t *consumed, float *const *output,
                 std::size_t outputFrames, std::size_t *produced) noexcept;
    // Ready for a new signal; may allocate.
    void clear() noexcept;
    // The output frames still inside the resampler.
    double delay() const noexcept;

    double inputRate() const noexcept { return inputRate_; }
    double outputRate() const noexcept { return outputRate_; }
    unsigned channels() const noexcept { return channels_; }

private:
    SoxrResampler(soxr_t resampler, double inputRate, double outputRate, unsigned channels) noexcept;

    soxr_t resampler_;
    double inputRate_;
    double outputRate_;
    unsigned channels_;
};

} // namespace avfaudio::soxr
