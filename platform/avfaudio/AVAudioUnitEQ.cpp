/*
 * Implements the zero-band equalizer. Its gain lives in two atomics: the dB value for readers and
 * a linear factor for the render path. Both the parameter tree and the audio-unit parameter calls
 * go through setGlobalGain to update them.
 */
#include "platform/avfaudio/AVAudioUnitEQ.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace avfaudio {

std::shared_ptr<AVAudioUnitEQ> AVAudioUnitEQ::initWithNumberOfBands(UInt32 numberOfBands) {
    // Any nonzero band count gives null, not only an oversized one.
    if (numberOfBands != 0)
        return nullptr;
    return std::make_shared<AVAudioUnitEQ>(Passkey{});
}

AVAudioUnitEQ::AVAudioUnitEQ(Passkey)
    : AVAudioUnitEffect(AudioComponentDescription{kAudioUnitType_Effect, kAudioUnitSubType_NBandEQ,
                                                  kAudioUnitManufacturer_Apple, 0, 0}) {
    // The unit lives as long as the node and is reached only through it.
    auto gain = std::make_shared<AUParameter>(
        kAUNBandEQParam_GlobalGain, kAUNBandEQParam_GlobalGain, kAudioUnitScope_Global, 0,
        [this] { return globalGain(); }, [this](AUValue value) { setGlobalGain(value); },
        AUParameterDescription{"globalGain", "Global Gain", kMinimumGlobalGain, kMaximumGlobalGain,
                               kAudioUnitParameterUnit_Decibels, 0});
    // The tree's single parameter calls back into this node through the captured this, so the
    // parameter's value and the node's value stay the same value.
    unit_ = std::make_shared<AUAudioUnit>(
        std::make_shared<AUParameterTree>(std::vector<std::shared_ptr<AUParameter>>{gain}), AUScheduleParameterBlock{});
}

void AVAudioUnitEQ::setGlobalGain(float gain) noexcept {
    if (std::isnan(gain))
        return;
    // Infinities clamp to the range ends: +inf becomes 24 dB and -inf becomes -96 dB.
    gain = std::clamp(gain, kMinimumGlobalGain, kMaximumGlobalGain);
    // The linear factor is 10^(dB/20): -6 dB gives about 0.501, and 24 dB gives about 15.85.
    globalGain_.store(gain);
    // Exactly 1 at 0 dB, so that the render thread leaves the samples alone.
    linearGain_.store(gain == 0 ? 1.0F : std::pow(10.0F, gain / 20.0F));
}

OSStatus AVAudioUnitEQ::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                     AudioUnitParameterValue *value) {
    if (id != kAUNBandEQParam_GlobalGain)
        return kAudioUnitErr_InvalidParameter;
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    if (element != 0)
        return kAudioUnitErr_InvalidElement;
    *value = globalGain();
    return noErr;
}

OSStatus AVAudioUnitEQ::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                     AudioUnitParameterValue value) {
    AudioUnitParameterValue current = 0;
    // The address checks are reused from getParameter; the value it reads is discarded.
    if (const OSStatus status = getParameter(id, scope, element, &current); status != noErr)
        return status;
    // Out-of-range values are rejected here rather than clamped. Passing 30 returns
    // InvalidParameterValue and leaves the gain unchanged, whereas setGlobalGain(30) would store
    // 24.
    if (!std::isfinite(value) || value < kMinimumGlobalGain || value > kMaximumGlobalGain)
        return kAudioUnitErr_InvalidParameterValue;
    setGlobalGain(value);
    return noErr;
}

} // namespace avfaudio
