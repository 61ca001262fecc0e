/*
 * Wraps the hardware interface's client-process objects as shared AudioProcess handles. The two
 * static finders go through the system singleton: one turns its process-object list into handles,
 * and the other asks it to translate a pid into an object id. Each instance reader fetches one
 * property of the object, at the global main address except for the scoped device list.
 * debugDescription combines two of those reads and falls back to the base description when either
 * throws.
 */
#include "hardware/AudioProcess.h"

#include "hardware/AudioDevice.h"
#include "hardware/AudioSystem.h"

namespace halvoria {

std::vector<std::shared_ptr<AudioProcess>> AudioProcess::processes() {
    return detail::constructEach<AudioProcess>(AudioSystem::instance()->getProperty(
        PropertyAddress(kAudioHardwarePropertyProcessObjectList), elementType<AudioObjectID>));
}

std::shared_ptr<AudioProcess> AudioProcess::makeProcess(pid_t pid) {
    // The translation takes the pid as an SInt32 qualifier that points at this local, which stays
    // alive for the whole getProperty call.
    const SInt32 processID = pid;
    const auto id = AudioSystem::instance()->getProperty<AudioObjectID>(
        PropertyAddress(kAudioHardwarePropertyTranslatePIDToProcessObject), PropertyQualifier(&processID));
    return id != kAudioObjectUnknown ? detail::construct<AudioProcess>(id) : nullptr;
}

pid_t AudioProcess::pid() const {
    return getProperty<SInt32>(PropertyAddress(kAudioProcessPropertyPID));
}

std::string AudioProcess::bundleID() const {
    return stringProperty(PropertyAddress(kAudioProcessPropertyBundleID));
}

std::vector<std::shared_ptr<AudioDevice>> AudioProcess::devices(PropertyScope scope) const {
    return detail::makeDevices(
        getProperty(PropertyAddress(kAudioProcessPropertyDevices, scope), elementType<AudioObjectID>));
}

bool AudioProcess::isRunning() const {
    return flagProperty(PropertyAddress(kAudioProcessPropertyIsRunning));
}

bool AudioProcess::isRunningInput() const {
    return flagProperty(PropertyAddress(kAudioProcessPropertyIsRunningInput));
}

bool AudioProcess::isRunningOutput() const {
    return flagProperty(PropertyAddress(kAudioProcessPropertyIsRunningOutput));
}

std::string AudioProcess::debugDescription() const {
    try {
        // pid() runs before isRunning(), so a failing pid read leaves isRunning unread.
        std::string text = descriptionHead() + ", pid " + std::to_string(pid()) + ", ";
        return text + (isRunning() ? "running" : "not running") + ">";
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioObject::debugDescription();
    }
}

} // namespace halvoria
