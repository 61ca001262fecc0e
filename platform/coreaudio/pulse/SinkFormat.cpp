/*
 * Turns a sink's sample spec and channel map into a device format, taking rate and channel count
 * from the spec and a layout from the map. One channel gives Mono, and front left then front right
 * gives Stereo. Any other map gets one label per channel, where rear channels count as the
 * surrounds unless the map also has side channels.
 */
#include "platform/coreaudio/pulse/SinkFormat.h"

#include <algorithm>

namespace coreaudio::pulse {

namespace {

AudioChannelLabel LabelOf(pa_channel_position_t position, bool hasSideChannels) {
    switch (position) {
    case PA_CHANNEL_POSITION_FRONT_LEFT: return kAudioChannelLabel_Left;
    case PA_CHANNEL_POSITION_FRONT_RIGHT: return kAudioChannelLabel_Right;
    case PA_CHANNEL_POSITION_FRONT_CENTER: return kAudioChannelLabel_Center;
    case PA_CHANNEL_POSITION_LFE: return kAudioChannelLabel_LFEScreen;
    case PA_CHANNEL_POSITION_SIDE_LEFT: return kAudioChannelLabel_LeftSurround;
    case PA_CHANNEL_POSITION_SIDE_RIGHT: return kAudioChannelLabel_RightSurround;
    // Rear channels are the surrounds of a layout without side channels (5.1 as most sinks map it).
    case PA_CHANNEL_POSITION_REAR_LEFT:
        // For example, a 5.1 map of FL FR FC LFE RL RR has no side channels, so RL is labelled
        // LeftSurround; a map that also holds SL and SR keeps RL as RearSurroundLeft.
        return hasSideChannels ? kAudioChannelLabel_RearSurroundLeft : kAudioChannelLabel_LeftSurround;
    case PA_CHANNEL_POSITION_REAR_RIGHT:
        return hasSideChannels ? kAudioChannelLabel_RearSurroundRight : kAudioChannelLabel_RightSurround;
    default: return kAudioChannelLabel_Unknown;
    }
}

} // namespace

DeviceFormat DeviceFormatOfSink(const pa_sample_spec &spec, const pa_channel_map &map) {
    DeviceFormat format{static_cast<Float64>(spec.rate), spec.channels};
    if (spec.channels == 1) {
        format.layoutTag = kAudioChannelLayoutTag_Mono;
        return format;
    }
    const auto *positions = map.map;
    // Only positions that both the map and the spec cover are labelled, and the rest stay Unknown
    // through the resize below.
    const unsigned count = std::min<unsigned>(map.channels, spec.channels);
    // A two-channel map in any other order, such as right then left, falls through to per-channel
    // labels.
    if (spec.channels == 2 && count == 2 && positions[0] == PA_CHANNEL_POSITION_FRONT_LEFT &&
        positions[1] == PA_CHANNEL_POSITION_FRONT_RIGHT) {
        format.layoutTag = kAudioChannelLayoutTag_Stereo;
        return format;
    }
    const bool hasSideChannels = std::any_of(positions, positions + count, [](pa_channel_position_t position) {
        return position == PA_CHANNEL_POSITION_SIDE_LEFT || position == PA_CHANNEL_POSITION_SIDE_RIGHT;
    });
    format.layoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    format.channelLabels.resize(spec.channels, kAudioChannelLabel_Unknown);
    for (unsigned c = 0; c < count; ++c)
        format.channelLabels[c] = LabelOf(positions[c], hasSideChannels);
    return format;
}

} // namespace coreaudio::pulse
