/*
 * Manages process taps: it finds existing ones through the system singleton, creates and destroys
 * them through the interface's tap calls, and reads or writes their properties. create and destroy
 * check the returned status themselves, log a failure with its text and then throw it. The
 * property readers leave that handling to the base class.
 */
#include "hardware/AudioTap.h"

#include "hardware/AudioSystem.h"
#include "hardware/HalvoriaLog.h"

namespace halvoria {

std::vector<std::shared_ptr<AudioTap>> AudioTap::taps() {
    return detail::constructEach<AudioTap>(AudioSystem::instance()->getProperty(
        PropertyAddress(kAudioHardwarePropertyTapList), elementType<AudioObjectID>));
}

std::shared_ptr<AudioTap> AudioTap::makeTap(std::string_view uid) {
    const auto id = AudioSystem::instance()->tapID(uid);
    return id ? detail::construct<AudioTap>(*id) : nullptr;
}

std::shared_ptr<AudioTap> AudioTap::create(const CATapDescription *description) {
    NSParameterAssert(description != nullptr);
    // Starts as kAudioObjectUnknown so that a call reporting success without writing an id is
    // caught by the check below.
    AudioObjectID tapID = kAudioObjectUnknown;
    OSStatus status = AudioHardwareCreateProcessTap(description, &tapID);
    // A tap on the id 0 would be no tap at all.
    if (status == kAudioHardwareNoError && tapID == kAudioObjectUnknown)
        status = kAudioHardwareUnspecifiedError;
    if (status != kAudioHardwareNoError) {
        log().error("AudioHardwareCreateProcessTap (%{public}@) failed: '%{public}@'", description->description(),
                    detail::statusText(status));
        detail::throwStatus(status);
    }
    return detail::construct<AudioTap>(tapID);
}

void AudioTap::destroy(AudioTap &tap) {
    if (const OSStatus status = AudioHardwareDestroyProcessTap(tap.objectID()); status != kAudioHardwareNoError) {
        log().error("AudioHardwareDestroyProcessTap (0x%x) failed: '%{public}@'", tap.objectID(),
                    detail::statusText(status));
        detail::throwStatus(status);
    }
    // Listeners are removed only after the interface confirms the tap is gone, so a failed destroy
    // leaves the handle still listening on a live tap.
    tap.removeAllPropertyListeners();
}

std::string AudioTap::uid() const {
    return stringProperty(PropertyAddress(kAudioTapPropertyUID));
}

corefoundation::CFReference<const CATapDescription *> AudioTap::description() const {
    return getProperty<const CATapDescription *>(PropertyAddress(kAudioTapPropertyDescription));
}

void AudioTap::setDescription(const CATapDescription *description) const {
    NSParameterAssert(description != nullptr);
    setProperty(PropertyAddress(kAudioTapPropertyDescription), description);
}

AudioStreamBasicDescription AudioTap::format() const {
    return getProperty<AudioStreamBasicDescription>(PropertyAddress(kAudioTapPropertyFormat));
}

std::string AudioTap::debugDescription() const {
    try {
        // A space, not a comma, separates the head from the UID.
        return descriptionHead() + " " + uid() + ">";
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioObject::debugDescription();
    }
}

} // namespace halvoria
