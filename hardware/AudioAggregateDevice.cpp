/*
 * Creates, destroys and reads aggregate devices through the audio hardware interface. Creation
 * bridges the description to a Core Foundation dictionary. Only when creation fails does it render
 * that description as text with the local describe helpers, for the error line, before throwing
 * the status. The readers each fetch one property at the global main address through the base
 * class's typed getters. The two composition flags instead read the whole composition dictionary
 * and pick one key out of it.
 */
#include "hardware/AudioAggregateDevice.h"

#include "hardware/AudioSubtap.h"
#include "hardware/HalvoriaLog.h"
#include "platform/corefoundation/CFBridging.h"

namespace halvoria {

namespace {

// A dictionary as the creation's log line prints it: ["key": value, ...] in key order, "[:]" when empty.
void describeDictionary(std::string &text, const foundation::Dictionary &dictionary);

// Escapes quotes and backslashes so a string containing them stays delimited in the log line: a"b
// is written as "a\"b".
void appendQuoted(std::string &text, const std::string &string) {
    text += '"';
    for (char c : string) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    text += '"';
}

// Strings are quoted and arrays recurse element by element, so nesting of any depth prints in
// full. Dictionaries go back to describeDictionary, and anything else uses its own description.
void describeValue(std::string &text, const foundation::Value &value) {
    if (const std::string *string = value.asString()) {
        appendQuoted(text, *string);
    } else if (const foundation::Array *array = value.asArray()) {
        text += '[';
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (i > 0)
                text += ", ";
            describeValue(text, (*array)[i]);
        }
        text += ']';
    } else if (const foundation::Dictionary *dictionary = value.asDictionary()) {
        describeDictionary(text, *dictionary);
    } else {
        text += value.description();
    }
}

void describeDictionary(std::string &text, const foundation::Dictionary &dictionary) {
    if (dictionary.empty()) {
        text += "[:]";
        return;
    }
    text += '[';
    // The separator is written before every entry but the first, so one entry prints as ["k": v]
    // with no trailing comma.
    bool first = true;
    for (const auto &[key, value] : dictionary) {
        if (!first)
            text += ", ";
        first = false;
        appendQuoted(text, key);
        text += ": ";
        describeValue(text, value);
    }
    text += ']';
}

} // namespace

std::shared_ptr<AudioAggregateDevice> AudioAggregateDevice::create(const foundation::Dictionary &description) {
    const auto bridged = corefoundation::bridge(description);
    AudioObjectID deviceID = kAudioObjectUnknown;
    // deviceID starts as unknown, so a success that leaves it unwritten is caught by the check
    // below.
    OSStatus status = AudioHardwareCreateAggregateDevice(bridged.get(), &deviceID);
    // A device on the id 0 would be no device at all.
    if (status == kAudioHardwareNoError && deviceID == kAudioObjectUnknown)
        status = kAudioHardwareUnspecifiedError;
    // The description text is built only here, so successful creations never pay for rendering it.
    if (status != kAudioHardwareNoError) {
        std::string text;
        describeDictionary(text, description);
        log().error("AudioHardwareCreateAggregateDevice (%{public}@) failed: '%{public}@'", text,
                    detail::statusText(status));
        detail::throwStatus(status);
    }
    return detail::construct<AudioAggregateDevice>(deviceID);
}

void AudioAggregateDevice::destroy(AudioAggregateDevice &device) {
    if (const OSStatus status = AudioHardwareDestroyAggregateDevice(device.objectID());
        status != kAudioHardwareNoError) {
        log().error("AudioHardwareDestroyAggregateDevice (0x%x) failed: '%{public}@'", device.objectID(),
                    detail::statusText(status));
        detail::throwStatus(status);
    }
    // Reached only after the interface accepted the destroy; a throw above skips this line.
    device.removeAllPropertyListeners();
}

std::vector<std::string> AudioAggregateDevice::fullSubdeviceList() const {
    return stringsProperty(PropertyAddress(kAudioAggregateDevicePropertyFullSubDeviceList));
}

// The ids go through makeDevices, which drops 0 and 1 and reads each remaining object's class to
// choose its type.
std::vector<std::shared_ptr<AudioDevice>> AudioAggregateDevice::activeSubdeviceList() const {
    return detail::makeDevices(
        getProperty(PropertyAddress(kAudioAggregateDevicePropertyActiveSubDeviceList), elementType<AudioObjectID>));
}

foundation::Dictionary AudioAggregateDevice::composition() const {
    return dictionaryProperty(PropertyAddress(kAudioAggregateDevicePropertyComposition));
}

std::string AudioAggregateDevice::mainSubdevice() const {
    return stringPropertyOrEmpty(PropertyAddress(kAudioAggregateDevicePropertyMainSubDevice));
}

// Reads the same property as mainSubdevice.
std::string AudioAggregateDevice::masterSubdevice() const {
    return mainSubdevice();
}

std::string AudioAggregateDevice::aggregateClockDevice() const {
    return stringPropertyOrEmpty(PropertyAddress(kAudioAggregateDevicePropertyClockDevice));
}

void AudioAggregateDevice::setAggregateClockDevice(std::string_view uid) const {
    // Released once the write returns or throws.
    const auto string = corefoundation::bridge(uid);
    setProperty(PropertyAddress(kAudioAggregateDevicePropertyClockDevice), string.get());
}

std::vector<std::string> AudioAggregateDevice::tapList() const {
    return stringsProperty(PropertyAddress(kAudioAggregateDevicePropertyTapList));
}

// Each id in the list becomes an AudioSubtap.
std::vector<std::shared_ptr<AudioSubtap>> AudioAggregateDevice::subTapList() const {
    return detail::constructEach<AudioSubtap>(
        getProperty(PropertyAddress(kAudioAggregateDevicePropertySubTapList), elementType<AudioObjectID>));
}

// Reads the composition anew on every call. A Boolean is taken as is, and a number counts as true
// when nonzero, so 0.5 gives true and 0 gives false. A missing key or another type falls through
// to the throw.
bool AudioAggregateDevice::compositionFlag(const char *key) const {
    const foundation::Dictionary composition = this->composition();
    if (const auto found = composition.find(key); found != composition.end()) {
        if (const auto flag = found->second.asBool())
            return *flag;
        if (const auto number = found->second.asDouble())
            return *number != 0;
    }
    detail::throwStatus(kAudioHardwareUnspecifiedError);
}

bool AudioAggregateDevice::isPrivate() const {
    return compositionFlag(kAudioAggregateDeviceIsPrivateKey);
}

bool AudioAggregateDevice::isStacked() const {
    return compositionFlag(kAudioAggregateDeviceIsStackedKey);
}

} // namespace halvoria
