#pragma once

#include "playback/LXPlayerModes.h"

#include <cstdint>
#include <optional>

namespace vantordb {
class Database;
}

// The ReplayGain settings of one window.
struct LXReplayGainSettings {
    bool enabled = false;
    // Added, in dB, to the stored gain chosen.
    float preamplification = 0;
    LXReplayGainPreferredGain preferredGain = LXReplayGainPreferredGain::track;
    LXReplayGainClippingPrevention clippingPrevention = LXReplayGainClippingPrevention::reduceGain;
};

// What the library stores of a track: gains in dB, peaks as linear sample values (1.0 full scale).
struct LXReplayGainValues {
    std::optional<float> trackGain;
    std::optional<float> trackPeak;
    std::optional<float> albumGain;
    std::optional<float> albumPeak;

    // The track's row; all absent when there is none. Throws the database's error.
    static LXReplayGainValues read(std::int64_t track, vantordb::Database &db);
};

// The linear gain that brings the track to its ReplayGain loudness, in single precision: 1.0 when the
// gain is off or none is stored (the pre-amplification is then not applied either); with `reduceGain` a
// gain that would take the peak to full scale or beyond is lowered to just reach it.
float LXReplayGainLinearGain(const LXReplayGainValues &values, const LXReplayGainSettings &settings);
