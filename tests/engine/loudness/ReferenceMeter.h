#pragma once

// libebur128, an independent implementation of the same measurement, as the reference for the
// meter's tests and benchmark (never linked into the engine).

#include <ebur128.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>

namespace loudness_reference {

class ReferenceMeter {
public:
    // Integrated loudness and sample peak (and true peak when asked), libebur128's default channel map.
    ReferenceMeter(unsigned channels, unsigned long rate, bool truePeak = false)
        : state_(ebur128_init(channels, rate,
                              EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0))),
          channels_(channels) {
        if (!state_)
            throw std::runtime_error("ebur128_init() failed");
    }

    void addFrames(const float *interleaved, std::size_t frames) {
        if (ebur128_add_frames_float(state_.get(), interleaved, frames) != EBUR128_SUCCESS)
            throw std::runtime_error("ebur128_add_frames_float() failed");
    }

    double integratedLoudness() const {
        double loudness = 0;
        if (ebur128_loudness_global(state_.get(), &loudness) != EBUR128_SUCCESS)
            throw std::runtime_error("ebur128_loudness_global() failed");
        return loudness;
    }

    // The largest over all channels.
    double samplePeak() const {
        double peak = 0;
        for (unsigned c = 0; c < channels_; ++c) {
            double channelPeak = 0;
            if (ebur128_sample_peak(state_.get(), c, &channelPeak) != EBUR128_SUCCESS)
                throw std::runtime_error("ebur128_sample_peak() failed");
            peak = std::max(peak, channelPeak);
        }
        return peak;
    }

private:
    struct Destroy {
        void operator()(ebur128_state *state) const noexcept { ebur128_destroy(&state); }
    };
    std::unique_ptr<ebur128_state, Destroy> state_;
    unsigned channels_;
};

} // namespace loudness_reference
