/*
 * Turns ids from the hardware interface into plug-in objects and reads what a plug-in owns. The
 * factory `make` reads an id's class to choose between a plain plug-in and a transport manager.
 * The listing and UID lookups pass their ids through the factories of the objects they answer.
 * Devices go through `AudioDevice::make`, while boxes and clock devices are constructed directly.
 * A failed read is thrown to the caller, except in `debugDescription`, which falls back to the
 * plain description.
 */
#include "hardware/AudioPlugIn.h"

#include "hardware/AudioBox.h"
#include "hardware/AudioDevice.h"
#include "hardware/AudioSystem.h"
#include "hardware/AudioTransportManager.h"
#include "hardware/ClassReading.h"

namespace halvoria {

// The class is read first, so an id whose class cannot be read throws before any object exists;
// for example, class 'trpm' yields an AudioTransportManager.
std::shared_ptr<AudioPlugIn> AudioPlugIn::make(AudioObjectID objectID) {
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    switch (classID) {
    case kAudioPlugInClassID: return detail::construct<AudioPlugIn>(objectID);
    case kAudioTransportManagerClassID: return detail::construct<AudioTransportManager>(objectID);
    default:
        detail::logUnknownClass("Unknown audio plug-in class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        return detail::construct<AudioPlugIn>(objectID);
    }
}

// The plug-in list is read in one call and each id is made in turn, so a throwing `make` discards
// the plug-ins made before it.
std::vector<std::shared_ptr<AudioPlugIn>> AudioPlugIn::plugIns() {
    const auto ids = AudioSystem::instance()->getProperty(PropertyAddress(kAudioHardwarePropertyPlugInList),
                                                          elementType<AudioObjectID>);
    std::vector<std::shared_ptr<AudioPlugIn>> plugIns;
    plugIns.reserve(ids.size());
    for (AudioObjectID id : ids) {
        // 0 names no object, and 1 is the system object, which the plug-in factory does not take.
        if (id > kAudioObjectSystemObject)
            plugIns.push_back(make(id));
    }
    return plugIns;
}

// The system answers no id when no plug-in has the bundle id; that case, or an id of 0 or 1, gives
// null instead of reaching `make`'s assertion.
std::shared_ptr<AudioPlugIn> AudioPlugIn::makePlugIn(std::string_view bundleID) {
    const auto id = AudioSystem::instance()->plugInID(bundleID);
    return id && *id > kAudioObjectSystemObject ? make(*id) : nullptr;
}

std::string AudioPlugIn::bundleID() const {
    return stringProperty(PropertyAddress(kAudioPlugInPropertyBundleID));
}

std::vector<std::shared_ptr<AudioDevice>> AudioPlugIn::deviceList() const {
    return detail::makeDevices(
        getProperty(PropertyAddress(kAudioPlugInPropertyDeviceList), elementType<AudioObjectID>));
}

std::shared_ptr<AudioDevice> AudioPlugIn::device(std::string_view uid) const {
    const auto id = objectIDForString(kAudioPlugInPropertyTranslateUIDToDevice, uid);
    return id && *id > kAudioObjectSystemObject ? AudioDevice::make(*id) : nullptr;
}

std::vector<std::shared_ptr<AudioBox>> AudioPlugIn::boxList() const {
    return detail::constructEach<AudioBox>(
        getProperty(PropertyAddress(kAudioPlugInPropertyBoxList), elementType<AudioObjectID>));
}

// `objectIDForString` already answers none for the id 0, so only that case gives null here; the
// box's class is not checked.
std::shared_ptr<AudioBox> AudioPlugIn::box(std::string_view uid) const {
    const auto id = objectIDForString(kAudioPlugInPropertyTranslateUIDToBox, uid);
    return id ? detail::construct<AudioBox>(*id) : nullptr;
}

std::vector<std::shared_ptr<AudioClockDevice>> AudioPlugIn::clockDeviceList() const {
    return detail::constructEach<AudioClockDevice>(
        getProperty(PropertyAddress(kAudioPlugInPropertyClockDeviceList), elementType<AudioObjectID>));
}

std::shared_ptr<AudioClockDevice> AudioPlugIn::clockDevice(std::string_view uid) const {
    const auto id = objectIDForString(kAudioPlugInPropertyTranslateUIDToClockDevice, uid);
    return id ? detail::construct<AudioClockDevice>(*id) : nullptr;
}

// Text is built only from reads that can throw; any failure drops the partial text and returns the
// base description.
std::string AudioPlugIn::debugDescription() const {
    try {
        std::string text = descriptionHead();
        text += ", ";
        detail::appendDeviceDescriptions(
            text, getProperty(PropertyAddress(kAudioPlugInPropertyDeviceList), elementType<AudioObjectID>));
        text += '>';
        return text;
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioObject::debugDescription();
    }
}

} // namespace halvoria
