#pragma once

#include "platform/coreaudio/AudioChannelLayout.h"

#include <optional>

namespace avfaudio::sndfile {

// The libsndfile channel position (SF_CHANNEL_MAP_*) of a speaker: an unlabelled channel is
// SF_CHANNEL_MAP_INVALID, the surround pair the rear pair, the direct surrounds the side pair, the
// vertical-height and top-back speakers the top ones, mono and the first-order ambisonic channels
// their own. Nothing for the labels that libsndfile has no position for.
std::optional<int> ChannelPositionForLabel(AudioChannelLabel label) noexcept;

} // namespace avfaudio::sndfile
