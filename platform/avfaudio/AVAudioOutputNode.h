#pragma once

#include <array>
#include <atomic>

#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/avfaudio/AUAudioUnit.h"
#include "platform/avfaudio/AVAudioNode.h"

namespace avfaudio {

// The engine's output: renders its input into the engine's output device. Its output format is the
// device's (32-bit float, the device's rate, channels and layout; 44,100 Hz stereo without a
// device). Its audio unit answers kHALOutputParam_Volume in the global scope: element 0 scales
// every channel, element n channel n, each a gain from 0 to 1; its AUAudioUnit answers the device.
class AVAudioOutputNode final : public AVAudioNode, private OpaqueAudioComponentInstance {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Gains are kept for this many channels.
    static constexpr UInt32 kMaximumChannels = 64;

    static std::shared_ptr<AVAudioOutputNode> init();
    explicit AVAudioOutputNode(Passkey);

    const char *className() const noexcept override { return "AVAudioOutputNode"; }
    std::shared_ptr<AVAudioFormat> outputFormatForBus(AVAudioNodeBus bus) const override;

    AudioUnit audioUnit() noexcept { return this; }
    const std::shared_ptr<AUAudioUnit> &auAudioUnit() const noexcept { return unit_; }

    // Render thread: the gain of a channel (0-based), master gain included.
    float gainOfChannel(UInt32 channel) const noexcept {
        const float master = gains_[0].load(std::memory_order_relaxed);
        return channel + 1 < gains_.size() ? master * gains_[channel + 1].load(std::memory_order_relaxed) : master;
    }

protected:
    std::shared_ptr<AVAudioFormat> defaultOutputFormat() const override;

private:
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue *value) override;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value) override;
    OSStatus checkVolumeAddress(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element) const;

    std::array<std::atomic<float>, kMaximumChannels + 1> gains_;
    std::shared_ptr<AUAudioUnit> unit_;
    static_assert(std::atomic<float>::is_always_lock_free);
};

} // namespace avfaudio
