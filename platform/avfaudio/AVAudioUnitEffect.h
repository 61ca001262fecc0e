#pragma once

#include "platform/avfaudio/AVAudioUnit.h"

namespace avfaudio {

// A unit that processes its input in place, at its input's format.
class AVAudioUnitEffect : public AVAudioUnit {
public:
    const char *className() const noexcept override { return "AVAudioUnitEffect"; }
    // Bypassed effects pass their input through.
    bool bypass() const noexcept { return bypass_; }
    void setBypass(bool bypass) noexcept { bypass_ = bypass; }

    // The linear gain the effect applies when it passes its input through unconverted, read by the render
    // thread each cycle; null for an effect without one.
    virtual const std::atomic<float> *passGain() const noexcept { return nullptr; }

protected:
    using AVAudioUnit::AVAudioUnit;

private:
    std::atomic<bool> bypass_{false};
};

} // namespace avfaudio
