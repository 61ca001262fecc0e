/*
 * Translates one channel label into a libsndfile channel position through a single stateless
 * switch. Each label either names a position or yields nothing.
 */
#include "platform/avfaudio/sndfile/SndfileChannelPosition.h"

#include <sndfile.h>

namespace avfaudio::sndfile {

std::optional<int> ChannelPositionForLabel(AudioChannelLabel label) noexcept {
    switch (label) {
    // An unused channel still gets a value, SF_CHANNEL_MAP_INVALID, so a caller can tell it apart
    // from a label with no position, which comes back empty.
    case kAudioChannelLabel_Unused: return SF_CHANNEL_MAP_INVALID;
    case kAudioChannelLabel_Left: return SF_CHANNEL_MAP_LEFT;
    case kAudioChannelLabel_Right: return SF_CHANNEL_MAP_RIGHT;
    case kAudioChannelLabel_Center: return SF_CHANNEL_MAP_CENTER;
    case kAudioChannelLabel_LFEScreen: return SF_CHANNEL_MAP_LFE;
    case kAudioChannelLabel_LeftSurround: return SF_CHANNEL_MAP_REAR_LEFT;
    case kAudioChannelLabel_RightSurround: return SF_CHANNEL_MAP_REAR_RIGHT;
    case kAudioChannelLabel_LeftCenter: return SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER;
    case kAudioChannelLabel_RightCenter: return SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER;
    case kAudioChannelLabel_CenterSurround: return SF_CHANNEL_MAP_REAR_CENTER;
    case kAudioChannelLabel_LeftSurroundDirect: return SF_CHANNEL_MAP_SIDE_LEFT;
    case kAudioChannelLabel_RightSurroundDirect: return SF_CHANNEL_MAP_SIDE_RIGHT;
    // Cases match on values, so alias names that share a value take the same arm.
    // kAudioChannelLabel_CenterTopMiddle equals TopCenterSurround (12) and so gives
    // SF_CHANNEL_MAP_TOP_CENTER.
    case kAudioChannelLabel_TopCenterSurround: return SF_CHANNEL_MAP_TOP_CENTER;
    case kAudioChannelLabel_VerticalHeightLeft: return SF_CHANNEL_MAP_TOP_FRONT_LEFT;
    case kAudioChannelLabel_VerticalHeightCenter: return SF_CHANNEL_MAP_TOP_FRONT_CENTER;
    case kAudioChannelLabel_VerticalHeightRight: return SF_CHANNEL_MAP_TOP_FRONT_RIGHT;
    case kAudioChannelLabel_TopBackLeft: return SF_CHANNEL_MAP_TOP_REAR_LEFT;
    case kAudioChannelLabel_TopBackCenter: return SF_CHANNEL_MAP_TOP_REAR_CENTER;
    case kAudioChannelLabel_TopBackRight: return SF_CHANNEL_MAP_TOP_REAR_RIGHT;
    case kAudioChannelLabel_Mono: return SF_CHANNEL_MAP_MONO;
    case kAudioChannelLabel_Ambisonic_W: return SF_CHANNEL_MAP_AMBISONIC_B_W;
    case kAudioChannelLabel_Ambisonic_X: return SF_CHANNEL_MAP_AMBISONIC_B_X;
    case kAudioChannelLabel_Ambisonic_Y: return SF_CHANNEL_MAP_AMBISONIC_B_Y;
    case kAudioChannelLabel_Ambisonic_Z: return SF_CHANNEL_MAP_AMBISONIC_B_Z;
    // Every other label lands here. That includes kAudioChannelLabel_Unknown, UseCoordinates, the
    // discrete and higher-order ambisonic families, the wide and rear-surround speakers and LFE2.
    default: return std::nullopt;
    }
}

} // namespace avfaudio::sndfile
