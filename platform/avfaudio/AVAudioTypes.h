#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

namespace avfaudio {

// Counts and positions of the audio value types.

using AVAudioFrameCount = UInt32;
using AVAudioPacketCount = UInt32;
using AVAudioChannelCount = UInt32;
using AVAudioFramePosition = SInt64;

} // namespace avfaudio
