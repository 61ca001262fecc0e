#pragma once

#include "platform/avfaudio/AVAudioFormat.h"

#include <memory>
#include <string>

// Formats related to a format: the player converts every decoder's processing format to its
// standard equivalent, the encoders move formats to the sample format they write.

// The audio-format services' name of the stream description; "" when they have none.
std::string formatName(const avfaudio::AVAudioFormat &self);

// The same linear-PCM format with the other interleaving: self when it already is so; nothing for
// formats that are not linear PCM (and, for the non-interleaved form, without channels).
std::shared_ptr<avfaudio::AVAudioFormat> nonInterleavedEquivalent(const std::shared_ptr<avfaudio::AVAudioFormat> &self);
std::shared_ptr<avfaudio::AVAudioFormat> interleavedEquivalent(const std::shared_ptr<avfaudio::AVAudioFormat> &self);

// Deinterleaved 32-bit float with the same sample rate and channel layout (or channel count when the
// format has no layout); self when the format is standard already.
std::shared_ptr<avfaudio::AVAudioFormat> standardEquivalent(const std::shared_ptr<avfaudio::AVAudioFormat> &self);

// A new format of the common sample format and interleaving, with the same sample rate and channel
// layout (or channel count).
std::shared_ptr<avfaudio::AVAudioFormat> transformedToCommonFormat(const avfaudio::AVAudioFormat &self,
                                                                   avfaudio::AVAudioCommonFormat commonFormat,
                                                                   bool interleaved);
