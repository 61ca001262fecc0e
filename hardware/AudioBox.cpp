/*
 * Reads a box's properties at the global main address, and finds boxes through the system object
 * by list or by UID. The list readers turn arrays of ids into objects: boxes and clock devices are
 * constructed directly, devices go through the device factory. The debug description joins the
 * three carry flags with a device list that is described without making any device objects. It
 * falls back to the plain object description when any of those reads throws.
 */
#include "hardware/AudioBox.h"

#include "hardware/AudioDevice.h"
#include "hardware/AudioSystem.h"

namespace halvoria {

std::vector<std::shared_ptr<AudioBox>> AudioBox::boxes() {
    return detail::constructEach<AudioBox>(AudioSystem::instance()->getProperty(
        PropertyAddress(kAudioHardwarePropertyBoxList), elementType<AudioObjectID>));
}

std::shared_ptr<AudioBox> AudioBox::makeBox(std::string_view uid) {
    const auto id = AudioSystem::instance()->boxID(uid);
    // An unknown UID yields no id and maps to null rather than a throw.
    return id ? detail::construct<AudioBox>(*id) : nullptr;
}

std::string AudioBox::boxUID() const {
    return stringProperty(PropertyAddress(kAudioBoxPropertyBoxUID));
}

AudioDeviceTransportType AudioBox::transportType() const {
    // The raw 32-bit value is converted to the transport type.
    return getProperty<UInt32>(PropertyAddress(kAudioBoxPropertyTransportType));
}

bool AudioBox::hasAudio() const {
    return flagProperty(PropertyAddress(kAudioBoxPropertyHasAudio));
}

bool AudioBox::hasVideo() const {
    return flagProperty(PropertyAddress(kAudioBoxPropertyHasVideo));
}

bool AudioBox::hasMIDI() const {
    return flagProperty(PropertyAddress(kAudioBoxPropertyHasMIDI));
}

bool AudioBox::isProtected() const {
    return flagProperty(PropertyAddress(kAudioBoxPropertyIsProtected));
}

bool AudioBox::acquired() const {
    return flagProperty(PropertyAddress(kAudioBoxPropertyAcquired));
}

OSStatus AudioBox::acquisitionFailed() const {
    // The property arrives unsigned and is reinterpreted as a signed status.
    return static_cast<OSStatus>(getProperty<UInt32>(PropertyAddress(kAudioBoxPropertyAcquisitionFailed)));
}

std::vector<std::shared_ptr<AudioDevice>> AudioBox::deviceList() const {
    return detail::makeDevices(getProperty(PropertyAddress(kAudioBoxPropertyDeviceList), elementType<AudioObjectID>));
}

std::vector<std::shared_ptr<AudioClockDevice>> AudioBox::clockDeviceList() const {
    return detail::constructEach<AudioClockDevice>(
        getProperty(PropertyAddress(kAudioBoxPropertyClockDeviceList), elementType<AudioObjectID>));
}

std::string AudioBox::debugDescription() const {
    try {
        std::string carries;
        // Joins whichever flags are set: audio and MIDI give "audio, MIDI", and no flag gives an
        // empty string.
        for (const auto &[has, word] :
             {std::pair{hasAudio(), "audio"}, std::pair{hasVideo(), "video"}, std::pair{hasMIDI(), "MIDI"}}) {
            if (has)
                carries += (carries.empty() ? "" : ", ") + std::string(word);
        }
        std::string text = descriptionHead();
        text += ", " + carries + ", ";
        // The ids are described by class without constructing devices, and the list arrives
        // wrapped in brackets.
        detail::appendDeviceDescriptions(
            text, getProperty(PropertyAddress(kAudioBoxPropertyDeviceList), elementType<AudioObjectID>));
        text += '>';
        return text;
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioObject::debugDescription();
    }
}

} // namespace halvoria
