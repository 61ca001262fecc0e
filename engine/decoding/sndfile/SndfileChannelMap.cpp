/*
 * Converts between libsndfile channel maps, which hold one SF_CHANNEL_MAP_* value per channel, and
 * Core Audio channel layouts. A map becomes labels through a table indexed by the libsndfile
 * value. Labels go back to positions through ChannelPositionForLabel, one description at a time.
 * The audio-format services first expand a layout given by tag or bitmap into descriptions, and
 * every path into a map then needs exactly one description per requested channel. Whole
 * conversions fail with an NSError, while a single channel that cannot be mapped is only logged
 * and marked.
 */
#include "engine/decoding/sndfile/SndfileChannelMap.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/AVAudioChannelLayout+KMRChannelLabels.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/avfaudio/sndfile/SndfileChannelPosition.h"
#include "platform/foundation/Assertion.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <array>
#include <vector>

namespace {

// Indexed by SF_CHANNEL_MAP_INVALID (0) through SF_CHANNEL_MAP_AMBISONIC_B_Z (26).
constexpr std::array<AudioChannelLabel, 27> kLabels = {
    kAudioChannelLabel_Unused,               // INVALID
    kAudioChannelLabel_Mono,                 // MONO
    kAudioChannelLabel_Left,                 // LEFT
    kAudioChannelLabel_Right,                // RIGHT
    kAudioChannelLabel_Center,               // CENTER
    kAudioChannelLabel_Left,                 // FRONT_LEFT
    kAudioChannelLabel_Right,                // FRONT_RIGHT
    kAudioChannelLabel_Center,               // FRONT_CENTER
    kAudioChannelLabel_CenterSurround,       // REAR_CENTER
    kAudioChannelLabel_LeftSurround,         // REAR_LEFT
    kAudioChannelLabel_RightSurround,        // REAR_RIGHT
    kAudioChannelLabel_LFEScreen,            // LFE
    kAudioChannelLabel_LeftCenter,           // FRONT_LEFT_OF_CENTER
    kAudioChannelLabel_RightCenter,          // FRONT_RIGHT_OF_CENTER
    kAudioChannelLabel_LeftSurroundDirect,   // SIDE_LEFT
    kAudioChannelLabel_RightSurroundDirect,  // SIDE_RIGHT
    kAudioChannelLabel_TopCenterSurround,    // TOP_CENTER
    kAudioChannelLabel_VerticalHeightLeft,   // TOP_FRONT_LEFT
    kAudioChannelLabel_VerticalHeightRight,  // TOP_FRONT_RIGHT
    kAudioChannelLabel_VerticalHeightCenter, // TOP_FRONT_CENTER
    kAudioChannelLabel_TopBackLeft,          // TOP_REAR_LEFT
    kAudioChannelLabel_TopBackRight,         // TOP_REAR_RIGHT
    kAudioChannelLabel_TopBackCenter,        // TOP_REAR_CENTER
    kAudioChannelLabel_Ambisonic_W,          // AMBISONIC_B_W
    kAudioChannelLabel_Ambisonic_X,          // AMBISONIC_B_X
    kAudioChannelLabel_Ambisonic_Y,          // AMBISONIC_B_Y
    kAudioChannelLabel_Ambisonic_Z,          // AMBISONIC_B_Z
};
// The build fails unless libsndfile's last channel value lands on the table's last entry, so a
// table one entry short or long of the enum does not compile and cannot mislabel channels.
static_assert(SF_CHANNEL_MAP_AMBISONIC_B_Z == kLabels.size() - 1);

// Converts descriptions that must be one per channel.
bool SndfileChannelMapWithChannels(int *channel_map, int channels, const AudioChannelLayout &layout,
                                   foundation::NSErrorPtr *error) {
    // Only a layout whose description count equals channels is accepted, because the conversion
    // reads that many descriptions and writes that many values. A stereo layout with 2
    // descriptions converts for channels 2 and gives EINVAL for channels 3 or 0.
    if (channels <= 0 || layout.mNumberChannelDescriptions != static_cast<UInt32>(channels)) {
        if (error)
            *error = foundation::posixError(EINVAL);
        return false;
    }
    SndfileChannelMapWithChannelDescriptions(channel_map, channels, layout.mChannelDescriptions);
    return true;
}

// The layout that the audio-format services give for a bitmap or a tag, converted.
bool SndfileChannelMapWithLayoutQuery(int *channel_map, int channels, AudioFormatPropertyID property, UInt32 specifier,
                                      foundation::NSErrorPtr *error) {
    UInt32 size = 0;
    // The byte size of the layout for this specifier is asked for first, so the buffer can be
    // sized before the layout itself is fetched.
    OSStatus status = AudioFormatGetPropertyInfo(property, sizeof specifier, &specifier, &size);
    if (status != noErr) {
        if (error)
            *error = foundation::NSError::make(foundation::NSOSStatusErrorDomain, status);
        return false;
    }
    // The buffer holds at least one AudioChannelLayout, so its header fields can be read even if
    // the reported size is smaller. Because the size varies, it is allocated with malloc and
    // released with free.
    std::unique_ptr<AudioChannelLayout, decltype(&std::free)> layout(
        static_cast<AudioChannelLayout *>(std::malloc(std::max<std::size_t>(size, sizeof(AudioChannelLayout)))),
        &std::free);
    if (!layout) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    // The call overwrites size with the bytes it actually wrote.
    status = AudioFormatGetProperty(property, sizeof specifier, &specifier, &size, layout.get());
    if (status != noErr) {
        if (error)
            *error = foundation::NSError::make(foundation::NSOSStatusErrorDomain, status);
        return false;
    }
    // A layout whose written bytes do not cover the descriptions it claims is rejected, so the
    // conversion never reads past them.
    if (size < AudioChannelLayoutByteSize(layout->mNumberChannelDescriptions)) {
        if (error)
            *error = foundation::posixError(EINVAL);
        return false;
    }
    return SndfileChannelMapWithChannels(channel_map, channels, *layout, error);
}

} // namespace

std::shared_ptr<avfaudio::AVAudioChannelLayout> ChannelLayoutFromSndfileChannelMap(const int *channel_map,
                                                                                   int channels) {
    NSParameterAssert(channel_map != NULL);
    NSParameterAssert(channels > 0);

    std::vector<AudioChannelLabel> labels(static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const int value = channel_map[i];
        // Values outside the table, such as -1 or 27, are logged and left unlabelled instead of
        // indexing past the end. The map {2, 3} gives Left, Right.
        if (value >= 0 && static_cast<std::size_t>(value) < kLabels.size()) {
            labels[i] = kLabels[static_cast<std::size_t>(value)];
        } else {
            kmr::log::audioDecoder().error("Invalid libsndfile channel: %d", value);
            labels[i] = kAudioChannelLabel_Unused;
        }
    }
    // layoutWithChannelLabels builds the result from exactly channels labels.
    return layoutWithChannelLabels(labels.data(), static_cast<avfaudio::AVAudioChannelCount>(channels));
}

void SndfileChannelMapWithChannelDescriptions(int *channel_map, int channels,
                                              const AudioChannelDescription *channelDescriptions) {
    NSParameterAssert(channel_map != NULL);
    NSParameterAssert(channels > 0);
    NSParameterAssert(channelDescriptions != NULL);
    for (int i = 0; i < channels; ++i) {
        const AudioChannelLabel label = channelDescriptions[i].mChannelLabel;
        // Each description fills its own slot even when its label has no position, so all channels
        // values are always written.
        if (const auto position = avfaudio::sndfile::ChannelPositionForLabel(label)) {
            channel_map[i] = *position;
        } else {
            kmr::log::audioEncoder().error("Unable to map channel label: %d", label);
            channel_map[i] = SF_CHANNEL_MAP_INVALID;
        }
    }
}

bool SndfileChannelMapFromChannelLayout(int *channel_map, int channels, const AudioChannelLayout &layout,
                                        foundation::NSErrorPtr *error) {
    NSParameterAssert(channel_map != NULL);
    // The tag picks the path. Explicit descriptions convert directly. A bitmap, or any other tag,
    // is expanded by the audio-format services first: kAudioChannelLayoutTag_Stereo yields two
    // descriptions, which must then match channels 2.
    switch (layout.mChannelLayoutTag) {
    case kAudioChannelLayoutTag_UseChannelDescriptions:
        return SndfileChannelMapWithChannels(channel_map, channels, layout, error);
    case kAudioChannelLayoutTag_UseChannelBitmap:
        return SndfileChannelMapWithLayoutQuery(channel_map, channels, kAudioFormatProperty_ChannelLayoutForBitmap,
                                                layout.mChannelBitmap, error);
    default:
        return SndfileChannelMapWithLayoutQuery(channel_map, channels, kAudioFormatProperty_ChannelLayoutForTag,
                                                layout.mChannelLayoutTag, error);
    }
}
