#include "engine/decoding/VorbisChannelLayout.h"

namespace kmr {

std::shared_ptr<avfaudio::AVAudioChannelLayout> vorbisChannelLayout(UInt32 channels) {
    AudioChannelLayoutTag tag;
    switch (channels) {
    case 1: tag = kAudioChannelLayoutTag_Mono; break;    // M
    case 2: tag = kAudioChannelLayoutTag_Stereo; break;  // L R
    case 3: tag = kAudioChannelLayoutTag_Ogg_3_0; break; // L C R
    case 4: tag = kAudioChannelLayoutTag_Ogg_4_0; break; // L R Rls Rrs
    case 5: tag = kAudioChannelLayoutTag_Ogg_5_0; break; // L C R Ls Rs
    case 6: tag = kAudioChannelLayoutTag_Ogg_5_1; break; // L C R Ls Rs LFE
    case 7: tag = kAudioChannelLayoutTag_Ogg_6_1; break; // L C R Ls Rs Cs LFE
    case 8: tag = kAudioChannelLayoutTag_Ogg_7_1; break; // L C R Ls Rs Rls Rrs LFE
    default: tag = kAudioChannelLayoutTag_Unknown | channels; break;
    }
    return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(tag);
}

} // namespace kmr
