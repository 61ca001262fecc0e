/*
 * Builds immutable time values that hold a host time, a sample time at a rate, or both, each with
 * its own validity flag. audioTimeStamp turns them into an AudioTimeStamp.
 */
#include "platform/avfaudio/AVAudioTime.h"

namespace avfaudio {

// Each factory sets the fields it does not take to zero and marks them invalid.
std::shared_ptr<AVAudioTime> AVAudioTime::initWithSampleTime(AVAudioFramePosition sampleTime, double sampleRate) {
    return std::make_shared<AVAudioTime>(Passkey{}, 0, false, sampleTime, true, sampleRate);
}

std::shared_ptr<AVAudioTime> AVAudioTime::initWithHostTime(UInt64 hostTime) {
    return std::make_shared<AVAudioTime>(Passkey{}, hostTime, true, 0, false, 0);
}

std::shared_ptr<AVAudioTime> AVAudioTime::initWithHostTime(UInt64 hostTime, AVAudioFramePosition sampleTime,
                                                           double sampleRate) {
    return std::make_shared<AVAudioTime>(Passkey{}, hostTime, true, sampleTime, true, sampleRate);
}

AVAudioTime::AVAudioTime(Passkey, UInt64 hostTime, bool hostTimeValid, AVAudioFramePosition sampleTime,
                         bool sampleTimeValid, double sampleRate) noexcept
    : hostTime_(hostTime), hostTimeValid_(hostTimeValid), sampleTime_(sampleTime), sampleTimeValid_(sampleTimeValid),
      sampleRate_(sampleRate) {}

AudioTimeStamp AVAudioTime::audioTimeStamp() const noexcept {
    // Value-initialized, so every field not set below, SMPTE time and word clock included, is
    // zero. The rate scalar is always 1.0 but is flagged valid only together with the sample time,
    // and the sample rate does not go into the stamp.
    AudioTimeStamp stamp{};
    stamp.mHostTime = hostTime_;
    stamp.mSampleTime = static_cast<Float64>(sampleTime_);
    stamp.mRateScalar = 1.0;
    stamp.mFlags = (hostTimeValid_ ? kAudioTimeStampHostTimeValid : 0) |
                   (sampleTimeValid_ ? kAudioTimeStampSampleTimeValid | kAudioTimeStampRateScalarValid : 0);
    return stamp;
}

} // namespace avfaudio
