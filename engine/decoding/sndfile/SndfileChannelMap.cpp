#include "engine/decoding/sndfile/SndfileChannelMap.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/AVAudioChannelLayout+KMRChannelLabels.h"
#include "platform/foundation/Assertion.h"

#include <sndfile.h>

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
static_assert(SF_CHANNEL_MAP_AMBISONIC_B_Z == kLabels.size() - 1);

} // namespace

std::shared_ptr<avfaudio::AVAudioChannelLayout> ChannelLayoutFromSndfileChannelMap(const int *channel_map,
                                                                                   int channels) {
    NSParameterAssert(channel_map != NULL);
    NSParameterAssert(channels > 0);

    std::vector<AudioChannelLabel> labels(static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const int value = channel_map[i];
        if (value >= 0 && static_cast<std::size_t>(value) < kLabels.size()) {
            labels[i] = kLabels[static_cast<std::size_t>(value)];
        } else {
            kmr::log::audioDecoder().error("Invalid libsndfile channel: %d", value);
            labels[i] = kAudioChannelLabel_Unused;
        }
    }
    return layoutWithChannelLabels(labels.data(), static_cast<avfaudio::AVAudioChannelCount>(channels));
}
