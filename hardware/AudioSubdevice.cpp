/*
 * Reads and writes the three sub-device properties at the object's global main address.
 * Drift-compensation quality crosses the interface as a raw UInt32: the getter builds the quality
 * type from it, and the setter writes its rawValue back, so both directions use the same width.
 */
#include "hardware/AudioSubdevice.h"

namespace halvoria {

Float64 AudioSubdevice::extraLatency() const {
    return getProperty<Float64>(PropertyAddress(kAudioSubDevicePropertyExtraLatency));
}

bool AudioSubdevice::driftCompensation() const {
    return flagProperty(PropertyAddress(kAudioSubDevicePropertyDriftCompensation));
}

void AudioSubdevice::setDriftCompensation(bool compensate) const {
    setFlagProperty(PropertyAddress(kAudioSubDevicePropertyDriftCompensation), compensate);
}

AudioSubdevice::DriftCompensationQuality AudioSubdevice::driftCompensationQuality() const {
    return getProperty<UInt32>(PropertyAddress(kAudioSubDevicePropertyDriftCompensationQuality));
}

void AudioSubdevice::setDriftCompensationQuality(DriftCompensationQuality quality) const {
    setProperty(PropertyAddress(kAudioSubDevicePropertyDriftCompensationQuality), quality.rawValue);
}

} // namespace halvoria
