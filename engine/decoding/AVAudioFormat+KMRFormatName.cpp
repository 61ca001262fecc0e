/*
 * Derives related AVAudioFormat objects from a format's stream description: the same linear PCM
 * with the other interleaving, the standard deinterleaved form, another common sample format, and
 * a name read from the audio-format services. Interleaving changes copy the description, flip the
 * non-interleaved flag and rescale the byte sizes. Interleaved sizes count all channels of a
 * frame, while non-interleaved sizes count one channel's buffer. Where the source has a channel
 * layout, the new format keeps it.
 */
#include "engine/decoding/AVAudioFormat+KMRFormatName.h"

#include "platform/audiotoolbox/AudioFormat.h"

using avfaudio::AVAudioFormat;

std::string formatName(const AVAudioFormat &self) {
    std::string name;
    UInt32 size = sizeof name;
    if (AudioFormatGetProperty(kAudioFormatProperty_FormatName, sizeof(AudioStreamBasicDescription),
                               self.streamDescription(), &size, &name) != noErr)
        return {};
    return name;
}

std::shared_ptr<AVAudioFormat> nonInterleavedEquivalent(const std::shared_ptr<AVAudioFormat> &self) {
    AudioStreamBasicDescription asbd = *self->streamDescription();
    // Zero channels would make the divisions below divide by zero.
    if (asbd.mFormatID != kAudioFormatLinearPCM || asbd.mChannelsPerFrame == 0)
        return nullptr;
    if (!self->isInterleaved())
        return self;
    asbd.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    // For stereo 16-bit interleaved, 4 bytes per frame becomes 2, the size of one channel's
    // sample.
    asbd.mBytesPerPacket /= asbd.mChannelsPerFrame;
    asbd.mBytesPerFrame /= asbd.mChannelsPerFrame;
    return AVAudioFormat::initWithStreamDescription(&asbd, self->channelLayout());
}

std::shared_ptr<AVAudioFormat> interleavedEquivalent(const std::shared_ptr<AVAudioFormat> &self) {
    AudioStreamBasicDescription asbd = *self->streamDescription();
    if (asbd.mFormatID != kAudioFormatLinearPCM)
        return nullptr;
    if (self->isInterleaved())
        return self;
    // Frame sizes come from formats that describe real buffers, far below 4 GiB per channel.
    asbd.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    // This is the inverse of the division in nonInterleavedEquivalent: 2 bytes per channel times 2
    // channels gives 4.
    asbd.mBytesPerPacket *= asbd.mChannelsPerFrame;
    asbd.mBytesPerFrame *= asbd.mChannelsPerFrame;
    return AVAudioFormat::initWithStreamDescription(&asbd, self->channelLayout());
}

std::shared_ptr<AVAudioFormat> standardEquivalent(const std::shared_ptr<AVAudioFormat> &self) {
    if (self->isStandard())
        return self;
    // A layout carries the channel labels as well as the count, so it is preferred over the bare
    // count.
    if (self->channelLayout())
        return AVAudioFormat::initStandardFormatWithSampleRate(self->sampleRate(), self->channelLayout());
    return AVAudioFormat::initStandardFormatWithSampleRate(self->sampleRate(), self->channelCount());
}

std::shared_ptr<AVAudioFormat> transformedToCommonFormat(const AVAudioFormat &self,
                                                         avfaudio::AVAudioCommonFormat commonFormat, bool interleaved) {
    if (self.channelLayout())
        return AVAudioFormat::initWithCommonFormat(commonFormat, self.sampleRate(), interleaved, self.channelLayout());
    return AVAudioFormat::initWithCommonFormat(commonFormat, self.sampleRate(), self.channelCount(), interleaved);
}
