/*
 * Gives access to the single system object and its process-wide settings. instance() builds the
 * handle once for kAudioObjectSystemObject, and every other method is a thin read or write of one
 * property of that object at the global main address. The six lookups share objectIDForString and
 * differ only in the translation selector. The boolean settings go through flagProperty and
 * setFlagProperty, as getter and setter pairs where the property is writable.
 */
#include "hardware/AudioSystem.h"

namespace halvoria {

const std::shared_ptr<AudioSystem> &AudioSystem::instance() {
    // A function-local static is initialized once even when several threads make the first call at
    // the same time, so only one handle is ever made. The static is a reference to the
    // heap-allocated pointer, not the pointer itself.
    static const auto &shared =
        *new std::shared_ptr<AudioSystem>(detail::construct<AudioSystem>(kAudioObjectSystemObject));
    return shared;
}

// A UID and a bundle ID are told apart only by the selector passed here, so each lookup must get
// the kind of identifier its translation selector expects.
std::optional<AudioObjectID> AudioSystem::deviceID(std::string_view uid) const {
    return objectIDForString(kAudioHardwarePropertyTranslateUIDToDevice, uid);
}

std::optional<AudioObjectID> AudioSystem::plugInID(std::string_view bundleID) const {
    return objectIDForString(kAudioHardwarePropertyTranslateBundleIDToPlugIn, bundleID);
}

std::optional<AudioObjectID> AudioSystem::transportManagerID(std::string_view bundleID) const {
    return objectIDForString(kAudioHardwarePropertyTranslateBundleIDToTransportManager, bundleID);
}

std::optional<AudioObjectID> AudioSystem::boxID(std::string_view uid) const {
    return objectIDForString(kAudioHardwarePropertyTranslateUIDToBox, uid);
}

std::optional<AudioObjectID> AudioSystem::clockDeviceID(std::string_view uid) const {
    return objectIDForString(kAudioHardwarePropertyTranslateUIDToClockDevice, uid);
}

std::optional<AudioObjectID> AudioSystem::tapID(std::string_view uid) const {
    return objectIDForString(kAudioHardwarePropertyTranslateUIDToTap, uid);
}

bool AudioSystem::mixStereoToMono() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyMixStereoToMono));
}

void AudioSystem::setMixStereoToMono(bool value) const {
    setFlagProperty(PropertyAddress(kAudioHardwarePropertyMixStereoToMono), value);
}

// processIsMain, processIsMaster and isInitingOrExiting are read-only here, with no setter.
bool AudioSystem::processIsMain() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyProcessIsMain));
}

bool AudioSystem::processIsMaster() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyProcessIsMaster));
}

bool AudioSystem::isInitingOrExiting() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyIsInitingOrExiting));
}

void AudioSystem::setUserIDChanged() const {
    setProperty(PropertyAddress(kAudioHardwarePropertyUserIDChanged), UInt32{1});
}

bool AudioSystem::processInputMute() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyProcessInputMute));
}

void AudioSystem::setProcessInputMute(bool value) const {
    setFlagProperty(PropertyAddress(kAudioHardwarePropertyProcessInputMute), value);
}

bool AudioSystem::processIsAudible() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyProcessIsAudible));
}

void AudioSystem::setProcessIsAudible(bool value) const {
    setFlagProperty(PropertyAddress(kAudioHardwarePropertyProcessIsAudible), value);
}

bool AudioSystem::sleepingIsAllowed() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertySleepingIsAllowed));
}

void AudioSystem::setSleepingIsAllowed(bool value) const {
    setFlagProperty(PropertyAddress(kAudioHardwarePropertySleepingIsAllowed), value);
}

bool AudioSystem::unloadingIsAllowed() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyUnloadingIsAllowed));
}

void AudioSystem::setUnloadingIsAllowed(bool value) const {
    setFlagProperty(PropertyAddress(kAudioHardwarePropertyUnloadingIsAllowed), value);
}

bool AudioSystem::hogModeIsAllowed() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyHogModeIsAllowed));
}

void AudioSystem::setHogModeIsAllowed(bool value) const {
    setFlagProperty(PropertyAddress(kAudioHardwarePropertyHogModeIsAllowed), value);
}

bool AudioSystem::userSessionIsActiveOrHeadless() const {
    return flagProperty(PropertyAddress(kAudioHardwarePropertyUserSessionIsActiveOrHeadless));
}

// The power hint is read and written as the interface's own AudioHardwarePowerHint type, with no
// detour through a flag or UInt32 conversion.
AudioHardwarePowerHint AudioSystem::powerHint() const {
    return getProperty<AudioHardwarePowerHint>(PropertyAddress(kAudioHardwarePropertyPowerHint));
}

void AudioSystem::setPowerHint(AudioHardwarePowerHint hint) const {
    setProperty(PropertyAddress(kAudioHardwarePropertyPowerHint), hint);
}

} // namespace halvoria
