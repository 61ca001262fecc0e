#pragma once

#include <memory>

// A track's or an album's ReplayGain: the gain in dB that brings its loudness to the reference
// (positive means louder) and its linear sample peak (1.0 = full scale). Immutable.
class KMRReplayGain {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static std::shared_ptr<KMRReplayGain> initWithGain(float gain, float peak) {
        return std::make_shared<KMRReplayGain>(Passkey(), gain, peak);
    }

    KMRReplayGain(Passkey, float gain, float peak) noexcept : gain_(gain), peak_(peak) {}

    float gain() const noexcept { return gain_; }
    float peak() const noexcept { return peak_; }

private:
    float gain_;
    float peak_;
};
