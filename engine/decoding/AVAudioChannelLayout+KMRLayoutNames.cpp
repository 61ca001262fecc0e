/*
 * Reads the full or simple name of a channel layout record from the audio-format services; the two
 * layoutName functions pass the record held by an AVAudioChannelLayout.
 */
#include "engine/decoding/AVAudioChannelLayout+KMRChannelLabels.h"

#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/foundation/Assertion.h"

std::string GetLayoutName(const AudioChannelLayout *layout, bool simple) {
    NSParameterAssert(layout != nullptr);
    std::string name;
    UInt32 size = sizeof name;
    // The record's byte size is computed from its own description count, because the record has a
    // variable-length description list; any error answers an empty name.
    if (AudioFormatGetProperty(simple ? kAudioFormatProperty_ChannelLayoutSimpleName
                                      : kAudioFormatProperty_ChannelLayoutName,
                               static_cast<UInt32>(AudioChannelLayoutByteSize(layout->mNumberChannelDescriptions)),
                               layout, &size, &name) != noErr)
        return {};
    return name;
}

std::string layoutName(const avfaudio::AVAudioChannelLayout &self) {
    return GetLayoutName(self.layout(), false);
}

std::string layoutSimpleName(const avfaudio::AVAudioChannelLayout &self) {
    return GetLayoutName(self.layout(), true);
}
