#pragma once

#include "platform/avfaudio/AUAudioUnit.h"
#include "platform/avfaudio/AVAudioUnitEffect.h"

#include <atomic>
#include <memory>

namespace avfaudio {

// The equalizer's global gain: its parameter (global scope, element 0) and its address in the unit's tree.
inline constexpr AudioUnitParameterID kAUNBandEQParam_GlobalGain = 0;

// The equalizer. Only the zero-band equalizer exists here: it applies its global gain (-96 to 24 dB, 0 by
// default, where it passes its input bit for bit) and nothing else; a band would need a filter design that
// nothing asks for.
class AVAudioUnitEQ final : public AVAudioUnitEffect, private OpaqueAudioComponentInstance {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr float kMinimumGlobalGain = -96;
    static constexpr float kMaximumGlobalGain = 24;

    // Null for any number of bands but 0.
    static std::shared_ptr<AVAudioUnitEQ> initWithNumberOfBands(UInt32 numberOfBands);
    explicit AVAudioUnitEQ(Passkey);

    const char *className() const noexcept override { return "AVAudioUnitEQ"; }
    AudioUnit audioUnit() noexcept override { return this; }
    UInt32 numberOfBands() const noexcept { return 0; }

    // dB; a value outside the range is clamped to it, a NaN ignored. Takes effect from the next cycle.
    float globalGain() const noexcept { return globalGain_.load(); }
    void setGlobalGain(float gain) noexcept;

    // Its tree holds the global gain; its full state is {"globalGain": dB}.
    const std::shared_ptr<AUAudioUnit> &auAudioUnit() const noexcept { return unit_; }

    const std::atomic<float> *passGain() const noexcept override { return &linearGain_; }

private:
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue *value) override;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value) override;

    std::atomic<float> globalGain_{0};
    std::atomic<float> linearGain_{1};
    std::shared_ptr<AUAudioUnit> unit_;
};

} // namespace avfaudio
