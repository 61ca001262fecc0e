#pragma once

#include "platform/avfaudio/AVAudioUnitEffect.h"

namespace avfaudio {

// The equalizer. Only the zero-band equalizer exists here, and it passes its input unchanged; a
// band would need a filter design that nothing asks for.
class AVAudioUnitEQ final : public AVAudioUnitEffect, private OpaqueAudioComponentInstance {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Null for any number of bands but 0.
    static std::shared_ptr<AVAudioUnitEQ> initWithNumberOfBands(UInt32 numberOfBands);
    explicit AVAudioUnitEQ(Passkey);

    const char *className() const noexcept override { return "AVAudioUnitEQ"; }
    AudioUnit audioUnit() noexcept override { return this; }
    UInt32 numberOfBands() const noexcept { return 0; }
};

} // namespace avfaudio
