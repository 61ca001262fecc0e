/*
 * Declares a sub-device as an AudioDevice with three extra properties. It inherits selector
 * queries from both AudioDevice and ScopedSelectors<AudioSubdevice>, and each query name is
 * brought in from both bases. The two overload sets therefore stand side by side, and a call
 * resolves among them instead of one set hiding the other.
 */
#pragma once

#include "hardware/AudioDevice.h"
#include "hardware/AudioDriftCompensationQuality.h"
#include "hardware/ScopedSelectors.h"

namespace halvoria {

// A device inside an aggregate device (class 'asub'). Its own properties live at (global, main).
class AudioSubdevice : public AudioDevice, public ScopedSelectors<AudioSubdevice> {
public:
    using DriftCompensationQuality = AudioDriftCompensationQuality;

    // Derives from AudioDevice::Selector, so every device selector is also reachable as
    // AudioSubdevice::Selector.
    struct Selector : AudioDevice::Selector {
        using S = AudioObjectSelector<AudioSubdevice>;
        static constexpr S extraLatency{kAudioSubDevicePropertyExtraLatency};
        static constexpr S driftCompensation{kAudioSubDevicePropertyDriftCompensation};
        static constexpr S driftCompensationQuality{kAudioSubDevicePropertyDriftCompensationQuality};
    };

    using AudioDevice::AudioDevice;
    using AudioDevice::hasSelector;
    using AudioDevice::isSelectorSettable;
    using AudioDevice::whenSelectorChanges;
    using ScopedSelectors<AudioSubdevice>::hasSelector;
    using ScopedSelectors<AudioSubdevice>::isSelectorSettable;
    using ScopedSelectors<AudioSubdevice>::whenSelectorChanges;

    // In seconds.
    Float64 extraLatency() const;
    bool driftCompensation() const;
    void setDriftCompensation(bool compensate) const;
    DriftCompensationQuality driftCompensationQuality() const;
    void setDriftCompensationQuality(DriftCompensationQuality quality) const;
};

} // namespace halvoria
