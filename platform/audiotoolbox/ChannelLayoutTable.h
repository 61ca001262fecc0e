#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioChannelLayout.h"

// The table behind the channel-layout properties of the audio-format services: every named layout's
// tag and name, the channel order of those whose order is known, the bitmap speakers and the short
// channel names. The descriptions of layouts read their tags' names here too.
namespace audiotoolbox {

// The channels of a layout in order: the named layout's channels for a tag, the speakers in bit
// order for a bitmap, the descriptions as given. Nothing for tags without a known order (such as
// kAudioChannelLayoutTag_Unknown) and for bitmaps with speakers that have no label.
std::optional<std::vector<AudioChannelDescription>> ChannelsOfLayout(const AudioChannelLayout &layout);
std::optional<std::vector<AudioChannelDescription>> ChannelsOfTag(AudioChannelLayoutTag tag);

// The first named layout, in tag order, with exactly these channels in this order; a lone
// centre channel is the mono layout and discrete channels 0 to n - 1 are discrete in order.
std::optional<AudioChannelLayoutTag> TagForChannels(std::span<const AudioChannelDescription> channels);

// The bitmap of a tag, or of channels, that are bitmap speakers in bit order.
std::optional<AudioChannelBitmap> BitmapForTag(AudioChannelLayoutTag tag);
std::optional<AudioChannelBitmap> BitmapForChannels(std::span<const AudioChannelDescription> channels);

// Both give the same channels in the same order; layouts without a known order only when they
// are written alike.
bool LayoutsAreEquivalent(const AudioChannelLayout &a, const AudioChannelLayout &b);

// "5.1 (L R C LFE Ls Rs)", or "5.1" for the simple name; nothing for a layout without a tag.
std::optional<std::string> LayoutName(const AudioChannelLayout &layout, bool simple);

// The tag's own name, "Stereo", "MPEG 5.1 A" or "TMH 10.2 full", for named layouts whose channel order
// is not known too; nothing for other tags (such as discrete in order or unknown).
std::optional<std::string> LayoutTagName(AudioChannelLayoutTag tag);

std::optional<std::string> ChannelShortName(AudioChannelLabel label);

} // namespace audiotoolbox
