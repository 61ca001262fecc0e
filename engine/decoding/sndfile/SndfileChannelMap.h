#pragma once

#include "platform/avfaudio/AVAudioChannelLayout.h"

#include <memory>

// The channel layout that a libsndfile channel map (SFC_GET_CHANNEL_MAP_INFO, one SF_CHANNEL_MAP_*
// value per channel) describes: the named layout of those channels when there is one, else a layout
// that carries one labelled channel description per channel. A value that libsndfile does not
// define gives an unlabelled channel. Null when the layout cannot be made.
std::shared_ptr<avfaudio::AVAudioChannelLayout> ChannelLayoutFromSndfileChannelMap(const int *channel_map,
                                                                                   int channels);
