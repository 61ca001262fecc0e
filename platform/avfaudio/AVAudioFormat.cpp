/*
 * Builds and compares AVAudioFormat values, each an AudioStreamBasicDescription with an optional
 * channel layout. The common-format constructors fill a description with FillCommonFormat and then
 * go through initWithStreamDescription, which checks the rate, the channel count and the layout's
 * count. The constructor works out the common format once from the description. isEqual compares
 * the description's fields and then the layouts, and settings() turns a format back into the keys
 * AVAudioFile reads.
 */
#include "platform/avfaudio/AVAudioFormat.h"

#include "platform/avfaudio/AVAudioSettings.h"

#include <cmath>
#include <limits>

namespace avfaudio {

namespace {

// The common format of a native-endian linear-PCM description whose samples fill their words
// exactly, one frame per packet.
AVAudioCommonFormat CommonFormatOf(const AudioStreamBasicDescription &asbd) noexcept {
    const AudioFormatFlags flags = asbd.mFormatFlags;
    // Other formats, descriptions with several frames per packet, big-endian or channel-less
    // descriptions are never common formats.
    if (asbd.mFormatID != kAudioFormatLinearPCM || asbd.mFramesPerPacket != 1 ||
        asbd.mBytesPerFrame != asbd.mBytesPerPacket || asbd.mChannelsPerFrame == 0 ||
        (flags & kAudioFormatFlagIsBigEndian) != 0)
        return AVAudioOtherFormat;
    // A non-interleaved frame holds one channel's sample and an interleaved frame holds all of
    // them. 16-bit stereo needs 4 bytes per frame interleaved or 2 non-interleaved; any padding
    // gives AVAudioOtherFormat.
    const UInt64 interleavedChannels = (flags & kAudioFormatFlagIsNonInterleaved) != 0 ? 1 : asbd.mChannelsPerFrame;
    if (static_cast<UInt64>(asbd.mBitsPerChannel / 8) * interleavedChannels != asbd.mBytesPerFrame)
        return AVAudioOtherFormat;
    const bool isFloat = (flags & kAudioFormatFlagIsFloat) != 0;
    if ((flags & kAudioFormatFlagIsSignedInteger) != 0) {
        // Fixed-point integers with fraction bits are not plain Int16 or Int32.
        if (!isFloat && (flags & kLinearPCMFormatFlagsSampleFractionMask) != 0)
            return AVAudioOtherFormat;
        // Only 16- and 32-bit signed integers are common; 8- and 24-bit integers are not.
        switch (asbd.mBitsPerChannel) {
        case 16: return AVAudioPCMFormatInt16;
        case 32: return AVAudioPCMFormatInt32;
        default: return AVAudioOtherFormat;
        }
    }
    // Unsigned integers are not common formats.
    if (!isFloat)
        return AVAudioOtherFormat;
    switch (asbd.mBitsPerChannel) {
    case 32: return AVAudioPCMFormatFloat32;
    case 64: return AVAudioPCMFormatFloat64;
    default: return AVAudioOtherFormat;
    }
}

// The description of a common format; false for AVAudioOtherFormat and for channel counts whose
// frame size does not fit the description.
bool FillCommonFormat(AudioStreamBasicDescription &asbd, AVAudioCommonFormat format, double sampleRate,
                      AVAudioChannelCount channels, bool interleaved) noexcept {
    UInt32 bytesPerSample = 0;
    AudioFormatFlags flags = 0;
    switch (format) {
    case AVAudioPCMFormatFloat32:
        bytesPerSample = 4;
        flags = kAudioFormatFlagsNativeFloatPacked;
        break;
    case AVAudioPCMFormatFloat64:
        bytesPerSample = 8;
        flags = kAudioFormatFlagsNativeFloatPacked;
        break;
    case AVAudioPCMFormatInt16:
        bytesPerSample = 2;
        flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        break;
    case AVAudioPCMFormatInt32:
        bytesPerSample = 4;
        flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        break;
    default: return false;
    }
    // A non-interleaved frame holds a single sample, so only interleaved channel counts can
    // overflow the frame size.
    const UInt32 samplesPerFrame = interleaved ? channels : 1;
    // Example: with 8-byte samples, at most 536870911 interleaved channels fit; one more would
    // wrap mBytesPerFrame.
    if (samplesPerFrame > std::numeric_limits<UInt32>::max() / bytesPerSample)
        return false;
    // Zeroed first, so fields not set below read as 0.
    asbd = {};
    asbd.mSampleRate = sampleRate;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = flags | (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
    asbd.mBytesPerFrame = bytesPerSample * samplesPerFrame;
    asbd.mBytesPerPacket = asbd.mBytesPerFrame;
    asbd.mFramesPerPacket = 1;
    asbd.mChannelsPerFrame = channels;
    asbd.mBitsPerChannel = bytesPerSample * 8;
    return true;
}

} // namespace

std::shared_ptr<AVAudioFormat>
AVAudioFormat::initWithStreamDescription(const AudioStreamBasicDescription *streamDescription,
                                         std::shared_ptr<AVAudioChannelLayout> channelLayout) {
    // The only validation on both common-format paths: FillCommonFormat accepts any rate and zero
    // channels, and these are refused here. A NaN or infinite rate fails isfinite.
    if (streamDescription == nullptr || !std::isfinite(streamDescription->mSampleRate) ||
        streamDescription->mSampleRate <= 0 || streamDescription->mChannelsPerFrame == 0)
        return nullptr;
    if (channelLayout && channelLayout->channelCount() != streamDescription->mChannelsPerFrame)
        return nullptr;
    return std::make_shared<AVAudioFormat>(Passkey{}, *streamDescription, std::move(channelLayout));
}

std::shared_ptr<AVAudioFormat> AVAudioFormat::initStandardFormatWithSampleRate(double sampleRate,
                                                                               AVAudioChannelCount channels) {
    // The standard format is non-interleaved Float32.
    return initWithCommonFormat(AVAudioPCMFormatFloat32, sampleRate, channels, false);
}

std::shared_ptr<AVAudioFormat>
AVAudioFormat::initStandardFormatWithSampleRate(double sampleRate,
                                                std::shared_ptr<AVAudioChannelLayout> channelLayout) {
    return initWithCommonFormat(AVAudioPCMFormatFloat32, sampleRate, false, std::move(channelLayout));
}

std::shared_ptr<AVAudioFormat> AVAudioFormat::initWithCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                                   AVAudioChannelCount channels, bool interleaved) {
    AudioStreamBasicDescription asbd;
    if (!FillCommonFormat(asbd, format, sampleRate, channels, interleaved))
        return nullptr;
    return initWithStreamDescription(&asbd);
}

std::shared_ptr<AVAudioFormat>
AVAudioFormat::initWithCommonFormat(AVAudioCommonFormat format, double sampleRate, bool interleaved,
                                    std::shared_ptr<AVAudioChannelLayout> channelLayout) {
    AudioStreamBasicDescription asbd;
    // The channel count comes from the layout itself, so the layout check in
    // initWithStreamDescription always passes on this path.
    if (!channelLayout || !FillCommonFormat(asbd, format, sampleRate, channelLayout->channelCount(), interleaved))
        return nullptr;
    return initWithStreamDescription(&asbd, std::move(channelLayout));
}

AVAudioFormat::AVAudioFormat(Passkey, const AudioStreamBasicDescription &streamDescription,
                             std::shared_ptr<AVAudioChannelLayout> channelLayout) noexcept
    : streamDescription_(streamDescription), channelLayout_(std::move(channelLayout)),
      commonFormat_(CommonFormatOf(streamDescription)) {}

bool AVAudioFormat::isEqual(const AVAudioFormat &other) const noexcept {
    const AudioStreamBasicDescription &a = streamDescription_;
    const AudioStreamBasicDescription &b = other.streamDescription_;
    const bool descriptionsAreEqual =
        a.mSampleRate == b.mSampleRate && a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags &&
        a.mBytesPerPacket == b.mBytesPerPacket && a.mFramesPerPacket == b.mFramesPerPacket &&
        a.mBytesPerFrame == b.mBytesPerFrame && a.mChannelsPerFrame == b.mChannelsPerFrame &&
        a.mBitsPerChannel == b.mBitsPerChannel;
    if (!descriptionsAreEqual)
        return false;
    // A format with a layout never equals one without; two formats without layouts are equal if
    // their descriptions are.
    if (!channelLayout_ || !other.channelLayout_)
        return !channelLayout_ && !other.channelLayout_;
    return channelLayout_->isEqual(*other.channelLayout_);
}

foundation::Dictionary AVAudioFormat::settings() const {
    const AudioStreamBasicDescription &asbd = streamDescription_;
    foundation::Dictionary settings{
        {AVFormatIDKey, asbd.mFormatID},
        {AVSampleRateKey, asbd.mSampleRate},
        {AVNumberOfChannelsKey, asbd.mChannelsPerFrame},
    };
    if (asbd.mFormatID == kAudioFormatLinearPCM) {
        settings.emplace(AVLinearPCMBitDepthKey, asbd.mBitsPerChannel);
        settings.emplace(AVLinearPCMIsFloatKey, (asbd.mFormatFlags & kAudioFormatFlagIsFloat) != 0);
        settings.emplace(AVLinearPCMIsBigEndianKey, (asbd.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0);
        // The key holds the negation of isInterleaved().
        settings.emplace(AVLinearPCMIsNonInterleaved, !isInterleaved());
    }
    if (channelLayout_) {
        const AudioChannelLayout *layout = channelLayout_->layout();
        settings.emplace(AVChannelLayoutKey,
                         foundation::Data(layout, AudioChannelLayoutByteSize(layout->mNumberChannelDescriptions)));
    }
    return settings;
}

} // namespace avfaudio
