#pragma once

#include "platform/avfaudio/AVAudioChannelLayout.h"

#include <vector>

namespace kmr {

// The meter's channel weights for audio in this layout, one per channel: 0 for the LFE channels,
// 1.41 for the surround pair nearest the side (side, else surround, else rear), 1.0 for every
// other channel. A layout whose channels carry no speaker labels (no layout, a tag of unknown
// order, discrete channels only) gets the meter's default weights, which go by position.
std::vector<float> ReplayGainChannelWeights(const avfaudio::AVAudioChannelLayout *layout);

} // namespace kmr
