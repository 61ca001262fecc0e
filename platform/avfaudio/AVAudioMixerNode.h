#pragma once

#include "platform/avfaudio/AUAudioUnit.h"
#include "platform/avfaudio/AVAudioNode.h"
#include "platform/avfaudio/detail/MixerVolume.h"

namespace avfaudio {

// The engine's main mixer: one input (bus 0), converted to its output's rate and channels, scaled
// by its output volume. The volume is parameter 0 of the output scope, element 0, of its audio
// unit, which can also schedule it at a sample time of the mixer's lastRenderTime timeline.
class AVAudioMixerNode final : public AVAudioNode {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // The address of the output volume in the unit's parameter tree.
    static constexpr AUParameterAddress kOutputVolumeAddress = 0;

    static std::shared_ptr<AVAudioMixerNode> init();
    explicit AVAudioMixerNode(Passkey);

    const char *className() const noexcept override { return "AVAudioMixerNode"; }

    float outputVolume() const noexcept { return volume_.volume(); }
    // Any finite gain from 0 up (samples are not clipped); others are ignored.
    void setOutputVolume(float volume) noexcept;

    const std::shared_ptr<AUAudioUnit> &auAudioUnit() const noexcept { return unit_; }

    // Drops the scheduled volume events.
    void reset() override;

    detail::MixerVolume &volume() noexcept { return volume_; }

private:
    detail::MixerVolume volume_;
    std::shared_ptr<AUAudioUnit> unit_;
};

} // namespace avfaudio
