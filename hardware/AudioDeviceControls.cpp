// The per-channel controls of a device: volume, pan, mute and the other switches, at the scope and
// element the caller gives.

#include "hardware/AudioDevice.h"

namespace halvoria {

// Takes no element, so the address uses the two-argument form for the whole scope. The process
// mute affects only the calling process's audio on the device, not what other processes play.
bool AudioDevice::processMute(PropertyScope scope) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyProcessMute, scope));
}

// Pairs with processMute: both must be given the same scope to reach the same control.
void AudioDevice::setProcessMute(bool mute, PropertyScope scope) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyProcessMute, scope), mute);
}

// Read only here, since a jack's connection is reported by the hardware. The arguments come
// channel first, then scope, as in the volume accessors; the switch accessors below reverse that
// order.
bool AudioDevice::jackIsConnected(PropertyElement channel, PropertyScope scope) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyJackIsConnected, scope, channel));
}

// The scalar is the device's linear 0-to-1 volume control. The decibel accessors below address the
// same control in another unit, so setting one changes what the other reads.
Float32 AudioDevice::volumeScalar(PropertyElement channel, PropertyScope scope) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyVolumeScalar, scope, channel));
}

// The volume is passed through unchanged; any limit on it is applied by the device, not here.
void AudioDevice::setVolumeScalar(Float32 volume, PropertyElement channel, PropertyScope scope) const {
    setProperty(PropertyAddress(kAudioDevicePropertyVolumeScalar, scope, channel), volume);
}

// Reads the same control as volumeScalar, in decibels; volumeRangeDb gives the bounds it can take.
Float32 AudioDevice::volumeDb(PropertyElement channel, PropertyScope scope) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyVolumeDecibels, scope, channel));
}

void AudioDevice::setVolumeDb(Float32 volume, PropertyElement channel, PropertyScope scope) const {
    setProperty(PropertyAddress(kAudioDevicePropertyVolumeDecibels, scope, channel), volume);
}

// Decibel bounds, minimum and maximum, for the same channel and scope that the volumeDb pair uses.
ClosedRange<Float32> AudioDevice::volumeRangeDb(PropertyElement channel, PropertyScope scope) const {
    return detail::readDecibelRange(objectID(),
                                    PropertyAddress(kAudioDevicePropertyVolumeRangeDecibels, scope, channel));
}

// The conversions hand the value in the buffer the interface answers into.

Float32 AudioDevice::convertVolumeToDb(Float32 scalar, PropertyElement channel, PropertyScope scope) const {
    // The device answers with the decibel level for the given scalar through its own curve. The
    // device's current volume is left as it is.
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyVolumeScalarToDecibels, scope, channel),
                                std::nullopt, scalar);
}

// The inverse of convertVolumeToDb: the decibel value is passed the same way and the scalar is
// read back.
Float32 AudioDevice::convertVolumeToScalar(Float32 db, PropertyElement channel, PropertyScope scope) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyVolumeDecibelsToScalar, scope, channel),
                                std::nullopt, db);
}

Float32 AudioDevice::stereoPan(PropertyScope scope) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyStereoPan, scope));
}

// Acts on the channel pair that stereoPanChannels reports for the same scope.
void AudioDevice::setStereoPan(Float32 pan, PropertyScope scope) const {
    setProperty(PropertyAddress(kAudioDevicePropertyStereoPan, scope), pan);
}

// The two channels the pan moves between, read by detail::readChannelPair at this device's object
// id.
AudioDevice::ChannelPair AudioDevice::stereoPanChannels(PropertyScope scope) const {
    return detail::readChannelPair(objectID(), PropertyAddress(kAudioDevicePropertyStereoPanChannels, scope));
}

// Changes which channels stereoPan moves between, not the pan value itself.
void AudioDevice::setStereoPanChannels(const ChannelPair &channels, PropertyScope scope) const {
    detail::writeChannelPair(objectID(), PropertyAddress(kAudioDevicePropertyStereoPanChannels, scope), channels);
}

// From here on the switches take scope first and element second, the reverse of the volume
// accessors' channel-then-scope order.
bool AudioDevice::mute(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyMute, scope, element));
}

// Writes the mute at the same scope and element that mute reads.
void AudioDevice::setMute(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyMute, scope, element), value);
}

// Read per element: each channel's solo is a separate flag at its own address.
bool AudioDevice::solo(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertySolo, scope, element));
}

void AudioDevice::setSolo(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertySolo, scope, element), value);
}

// Addressed like mute, per scope and element.
bool AudioDevice::phantomPower(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyPhantomPower, scope, element));
}

void AudioDevice::setPhantomPower(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyPhantomPower, scope, element), value);
}

// Phase invert flips the polarity of the element's signal; it is read and written as a flag like
// the others.
bool AudioDevice::phaseInvert(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyPhaseInvert, scope, element));
}

void AudioDevice::setPhaseInvert(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyPhaseInvert, scope, element), value);
}

// The element's clip indicator, read as a flag.
bool AudioDevice::clipLight(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyClipLight, scope, element));
}

void AudioDevice::setClipLight(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyClipLight, scope, element), value);
}

// Talkback and listenback are addressed like the other switches. Each has its own selector, so
// setting one leaves the other as it was.
bool AudioDevice::talkback(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyTalkback, scope, element));
}

void AudioDevice::setTalkback(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyTalkback, scope, element), value);
}

bool AudioDevice::listenback(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyListenback, scope, element));
}

void AudioDevice::setListenback(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyListenback, scope, element), value);
}

// The sub (LFE) volume accessors mirror the main volume ones, with the same channel-then-scope
// order and the same scalar, decibel, range and conversion set, but at their own selectors.
Float32 AudioDevice::subVolumeScalar(PropertyElement channel, PropertyScope scope) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertySubVolumeScalar, scope, channel));
}

void AudioDevice::setSubVolumeScalar(Float32 volume, PropertyElement channel, PropertyScope scope) const {
    setProperty(PropertyAddress(kAudioDevicePropertySubVolumeScalar, scope, channel), volume);
}

Float32 AudioDevice::subVolumeDb(PropertyElement channel, PropertyScope scope) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertySubVolumeDecibels, scope, channel));
}

void AudioDevice::setSubVolumeDb(Float32 volume, PropertyElement channel, PropertyScope scope) const {
    setProperty(PropertyAddress(kAudioDevicePropertySubVolumeDecibels, scope, channel), volume);
}

// Bounds for subVolumeDb, read the way volumeRangeDb reads them.
ClosedRange<Float32> AudioDevice::subVolumeRangeDb(PropertyElement channel, PropertyScope scope) const {
    return detail::readDecibelRange(objectID(),
                                    PropertyAddress(kAudioDevicePropertySubVolumeRangeDecibels, scope, channel));
}

// Converts through the sub volume's own curve, which may differ from the main volume's. Use the
// main conversions for the main control.
Float32 AudioDevice::convertSubVolumeToDb(Float32 scalar, PropertyElement channel, PropertyScope scope) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertySubVolumeScalarToDecibels, scope, channel),
                                std::nullopt, scalar);
}

Float32 AudioDevice::convertSubVolumeToScalar(Float32 db, PropertyElement channel, PropertyScope scope) const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertySubVolumeDecibelsToScalar, scope, channel),
                                std::nullopt, db);
}

// Sub mute is a separate flag from the main mute at kAudioDevicePropertyMute; setting one does not
// set the other.
bool AudioDevice::subMute(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertySubMute, scope, element));
}

void AudioDevice::setSubMute(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertySubMute, scope, element), value);
}

// Turns voice activity detection on for the element; voiceActivityDetectionState then reports
// whether voice is heard.
bool AudioDevice::voiceActivityDetectionEnable(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyVoiceActivityDetectionEnable, scope, element));
}

void AudioDevice::setVoiceActivityDetectionEnable(bool value, PropertyScope scope, PropertyElement element) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyVoiceActivityDetectionEnable, scope, element), value);
}

// Read only here: the detector's current state, which is meaningful while detection is enabled.
bool AudioDevice::voiceActivityDetectionState(PropertyScope scope, PropertyElement element) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyVoiceActivityDetectionState, scope, element));
}

} // namespace halvoria
