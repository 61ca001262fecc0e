/*
 * Reads and writes a sub-tap's properties. Extra latency is the only one whose address carries the
 * caller's scope, so its getter and setter must be given the same scope to reach the same value.
 * The drift settings use the default address, and quality crosses as its raw UInt32.
 */
#include "hardware/AudioSubtap.h"

namespace halvoria {

Float64 AudioSubtap::extraLatency(PropertyScope scope) const {
    return getProperty<Float64>(PropertyAddress(kAudioSubTapPropertyExtraLatency, scope));
}

void AudioSubtap::setExtraLatency(Float64 latency, PropertyScope scope) const {
    setProperty(PropertyAddress(kAudioSubTapPropertyExtraLatency, scope), latency);
}

bool AudioSubtap::driftCompensation() const {
    return flagProperty(PropertyAddress(kAudioSubTapPropertyDriftCompensation));
}

void AudioSubtap::setDriftCompensation(bool compensate) const {
    setFlagProperty(PropertyAddress(kAudioSubTapPropertyDriftCompensation), compensate);
}

AudioSubtap::DriftCompensationQuality AudioSubtap::driftCompensationQuality() const {
    return getProperty<UInt32>(PropertyAddress(kAudioSubTapPropertyDriftCompensationQuality));
}

void AudioSubtap::setDriftCompensationQuality(DriftCompensationQuality quality) const {
    setProperty(PropertyAddress(kAudioSubTapPropertyDriftCompensationQuality), quality.rawValue);
}

} // namespace halvoria
