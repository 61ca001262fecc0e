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

protected:
    using AVAudioUnit::AVAudioUnit;

private:
    std::atomic<bool> bypass_{false};
};

} // namespace avfaudio
