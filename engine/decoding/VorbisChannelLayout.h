#pragma once

#include "platform/avfaudio/AVAudioChannelLayout.h"

#include <memory>

namespace kmr {

// The channel layout of an Ogg Vorbis or Ogg Opus stream of the channel count, in the Vorbis channel
// order in which both libraries deliver the channels: mono, stereo and the Ogg layouts of 3 to 8
// channels; a layout without channel assignments for any other count.
std::shared_ptr<avfaudio::AVAudioChannelLayout> vorbisChannelLayout(UInt32 channels);

} // namespace kmr
