#pragma once

#include "hardware/AudioDriftCompensationQuality.h"
#include "hardware/AudioObject.h"
#include "hardware/GlobalSelectors.h"

namespace halvoria {

// A process tap as seen inside an aggregate device (class 'stap'). Its properties live at (global, main),
// except the extra latency, which is kept per scope.
class AudioSubtap : public AudioObject, public GlobalSelectors<AudioSubtap> {
public:
    using DriftCompensationQuality = AudioDriftCompensationQuality;

    struct Selector : AudioObject::Selector {
        using S = AudioObjectSelector<AudioSubtap>;
        static constexpr S extraLatency{kAudioSubTapPropertyExtraLatency};
        static constexpr S driftCompensation{kAudioSubTapPropertyDriftCompensation};
        static constexpr S driftCompensationQuality{kAudioSubTapPropertyDriftCompensationQuality};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    // In seconds.
    Float64 extraLatency(PropertyScope scope) const;
    void setExtraLatency(Float64 latency, PropertyScope scope) const;
    bool driftCompensation() const;
    void setDriftCompensation(bool compensate) const;
    DriftCompensationQuality driftCompensationQuality() const;
    void setDriftCompensationQuality(DriftCompensationQuality quality) const;
};

} // namespace halvoria
