#pragma once

#include "platform/avfaudio/AVAudioChannelLayout.h"
#include "platform/foundation/NSError.h"

#include <memory>

// The channel layout that a libsndfile channel map (SFC_GET_CHANNEL_MAP_INFO, one SF_CHANNEL_MAP_*
// value per channel) describes: the named layout of those channels when there is one, else a layout
// that carries one labelled channel description per channel. A value that libsndfile does not
// define gives an unlabelled channel. Null when the layout cannot be made.
std::shared_ptr<avfaudio::AVAudioChannelLayout> ChannelLayoutFromSndfileChannelMap(const int *channel_map,
                                                                                   int channels);

// The other way: one libsndfile position per channel (channels values) into channel_map, for the
// channel descriptions given. A label without a position is logged and gives
// SF_CHANNEL_MAP_INVALID. All three must be given and channels must be above 0.
void SndfileChannelMapWithChannelDescriptions(int *channel_map, int channels,
                                              const AudioChannelDescription *channelDescriptions);

// The positions of a layout's channels into channel_map, which holds channels values: the layout's
// own descriptions, or those that the audio-format services give for its bitmap ('cmpb') or its tag
// ('cmpl'). False with the error when there are none: in the status domain for a refused query,
// POSIX ENOMEM for memory, EINVAL when the layout does not have that many channels.
bool SndfileChannelMapFromChannelLayout(int *channel_map, int channels, const AudioChannelLayout &layout,
                                        foundation::NSErrorPtr *error);
