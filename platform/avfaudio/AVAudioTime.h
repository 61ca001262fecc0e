#pragma once

#include <memory>

#include "platform/avfaudio/AVAudioTypes.h"
#include "platform/coreaudio/AudioTimeStamp.h"

namespace avfaudio {

// A moment on a node's timelines: its sample time at a sample rate and the host time (nanoseconds
// of the monotonic clock), each with its own validity.
class AVAudioTime {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static std::shared_ptr<AVAudioTime> initWithSampleTime(AVAudioFramePosition sampleTime, double sampleRate);
    static std::shared_ptr<AVAudioTime> initWithHostTime(UInt64 hostTime);
    static std::shared_ptr<AVAudioTime> initWithHostTime(UInt64 hostTime, AVAudioFramePosition sampleTime,
                                                         double sampleRate);

    AVAudioTime(Passkey, UInt64 hostTime, bool hostTimeValid, AVAudioFramePosition sampleTime, bool sampleTimeValid,
                double sampleRate) noexcept;

    UInt64 hostTime() const noexcept { return hostTime_; }
    bool isHostTimeValid() const noexcept { return hostTimeValid_; }
    AVAudioFramePosition sampleTime() const noexcept { return sampleTime_; }
    bool isSampleTimeValid() const noexcept { return sampleTimeValid_; }
    double sampleRate() const noexcept { return sampleRate_; }
    AudioTimeStamp audioTimeStamp() const noexcept;

private:
    UInt64 hostTime_;
    bool hostTimeValid_;
    AVAudioFramePosition sampleTime_;
    bool sampleTimeValid_;
    double sampleRate_;
};

} // namespace avfaudio
