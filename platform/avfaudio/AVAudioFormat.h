#pragma once

#include <memory>

#include "platform/avfaudio/AVAudioChannelLayout.h"
#include "platform/avfaudio/AVAudioTypes.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"
#include "platform/foundation/Value.h"

namespace avfaudio {

// The four PCM sample formats that the audio value types know by name; every other format is
// AVAudioOtherFormat.
enum AVAudioCommonFormat : UInt32 {
    AVAudioOtherFormat = 0,
    AVAudioPCMFormatFloat32 = 1,
    AVAudioPCMFormatFloat64 = 2,
    AVAudioPCMFormatInt16 = 3,
    AVAudioPCMFormatInt32 = 4,
};

// An immutable audio format: a stream description and an optional channel layout.
//
// Every constructor answers null for a format that describes no audio: a sample rate that is not
// a positive finite number, no channels, or a layout whose channel count differs from the stream's.
class AVAudioFormat {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static std::shared_ptr<AVAudioFormat>
    initWithStreamDescription(const AudioStreamBasicDescription *streamDescription,
                              std::shared_ptr<AVAudioChannelLayout> channelLayout = nullptr);
    // The standard format: deinterleaved native-endian 32-bit float.
    static std::shared_ptr<AVAudioFormat> initStandardFormatWithSampleRate(double sampleRate,
                                                                           AVAudioChannelCount channels);
    static std::shared_ptr<AVAudioFormat>
    initStandardFormatWithSampleRate(double sampleRate, std::shared_ptr<AVAudioChannelLayout> channelLayout);
    // Null for AVAudioOtherFormat.
    static std::shared_ptr<AVAudioFormat> initWithCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                               AVAudioChannelCount channels, bool interleaved);
    static std::shared_ptr<AVAudioFormat> initWithCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                               bool interleaved,
                                                               std::shared_ptr<AVAudioChannelLayout> channelLayout);

    AVAudioFormat(Passkey, const AudioStreamBasicDescription &streamDescription,
                  std::shared_ptr<AVAudioChannelLayout> channelLayout) noexcept;

    const AudioStreamBasicDescription *streamDescription() const noexcept { return &streamDescription_; }
    // Null when the format was made without a layout.
    const std::shared_ptr<AVAudioChannelLayout> &channelLayout() const noexcept { return channelLayout_; }
    double sampleRate() const noexcept { return streamDescription_.mSampleRate; }
    AVAudioChannelCount channelCount() const noexcept { return streamDescription_.mChannelsPerFrame; }
    bool isInterleaved() const noexcept {
        return (streamDescription_.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    }
    bool isStandard() const noexcept { return commonFormat_ == AVAudioPCMFormatFloat32 && !isInterleaved(); }
    AVAudioCommonFormat commonFormat() const noexcept { return commonFormat_; }
    // The format as a settings dictionary (AVAudioSettings.h): format ID, sample rate and channel
    // count; for linear PCM also the bit depth, whether the samples are float, big-endian and
    // deinterleaved; the layout when the format has one.
    foundation::Dictionary settings() const;

    // Equal formats have equal stream descriptions (every field but mReserved) and either no layout
    // both or equal layouts. A format with a layout never equals one without, whatever the layout.
    bool isEqual(const AVAudioFormat &other) const noexcept;
    friend bool operator==(const AVAudioFormat &a, const AVAudioFormat &b) noexcept { return a.isEqual(b); }

private:
    AudioStreamBasicDescription streamDescription_;
    std::shared_ptr<AVAudioChannelLayout> channelLayout_;
    AVAudioCommonFormat commonFormat_;
};

} // namespace avfaudio
