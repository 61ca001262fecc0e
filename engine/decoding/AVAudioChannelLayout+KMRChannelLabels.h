#pragma once

#include "platform/avfaudio/AVAudioChannelLayout.h"
#include "platform/coreaudio/AudioChannelLayout.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

// Channel layouts from Core Audio channel labels, as the decoders find them in their files. A list
// of labels that a named layout has in this order gives that layout's tag (left, right gives the
// stereo tag); any other list gives a layout that carries the labels as channel descriptions.
// Each answers nothing when the memory for the layout cannot be had.

// One label per channel, in order; count must be above 0.
std::shared_ptr<avfaudio::AVAudioChannelLayout> layoutWithChannelLabels(const AudioChannelLabel *channelLabels,
                                                                        avfaudio::AVAudioChannelCount count);
std::shared_ptr<avfaudio::AVAudioChannelLayout>
layoutWithChannelLabels(std::initializer_list<AudioChannelLabel> channelLabels);

// A text of label tokens separated by single spaces ("l r lfe", any case): l r c lfe ls rs lc rc cs
// lsd rsd tcs vhl vhc vhr tbl tbc tbr rls rrs lw rw. A token not among them, the empty token between
// two spaces included, is an unknown channel; so "l  r" has three channels and "" one.
std::shared_ptr<avfaudio::AVAudioChannelLayout> layoutWithChannelLabelString(std::string_view channelLabelString);

// The audio-format services' full ("5.1 (L R C LFE Ls Rs)") and simple ("5.1") names of the layout;
// "" when they have none.
std::string layoutName(const avfaudio::AVAudioChannelLayout &self);
std::string layoutSimpleName(const avfaudio::AVAudioChannelLayout &self);

// The name of a layout record: the simple name when simple is set. "" when the services have none.
std::string GetLayoutName(const AudioChannelLayout *layout, bool simple);
