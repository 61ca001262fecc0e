#pragma once

#include "platform/avfaudio/AVAudioChannelLayout.h"

#include <FLAC/format.h>

#include <cstdint>
#include <memory>

namespace kmr::flac {

// The channel mask that the WAVEFORMATEXTENSIBLE_CHANNEL_MASK comments of a VORBIS_COMMENT block
// state, starting from the mask already found: the last such comment decides, and one whose value
// is 0 or names speakers beyond the 18 of WAVE leaves no mask (0).
std::uint32_t channelMaskFromComments(const FLAC__StreamMetadata_VorbisComment &comments, std::uint32_t channelMask);

// The layout of a stream: the bitmap's when a mask with one bit per channel is given, else the
// layout of the FLAC channel order for the count; null for counts beyond 8.
std::shared_ptr<avfaudio::AVAudioChannelLayout> channelLayout(std::uint32_t channelMask, std::uint32_t channels);

} // namespace kmr::flac
