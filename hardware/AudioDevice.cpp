/*
 * Makes device objects of the right class from ids, describes devices and lists of them for logs,
 * and wraps the device start, stop and time calls. The factory reads each object's class and looks
 * it up in a table that pairs each class id with a type and a constructor, falling back to a plain
 * device. The same table supplies the type that descriptions print, so lists can be described
 * without constructing objects. Every start, stop and time call passes its status through one
 * check that logs and throws on failure.
 */
#include "hardware/AudioDevice.h"

#include "hardware/AudioAggregateDevice.h"
#include "hardware/AudioEndpoint.h"
#include "hardware/AudioEndpointDevice.h"
#include "hardware/AudioSubdevice.h"
#include "hardware/AudioSystem.h"
#include "hardware/ClassReading.h"
#include "hardware/HalvoriaLog.h"
#include "hardware/TypeName.h"

#include <algorithm>

namespace halvoria {

namespace {

// A failed start, stop or time call: its line, and an error with the status alone.
void checkDeviceCall(const char *logFormat, AudioObjectID objectID, OSStatus status) {
    // Success returns at once, with no log line.
    if (status == kAudioHardwareNoError)
        return;
    log().error(logFormat, objectID, detail::statusText(status));
    detail::throwStatus(status);
}

// One instantiation per table entry, so the table can hold plain function pointers that all return
// the common base.
template <typename Device>
std::shared_ptr<AudioDevice> makeAs(AudioObjectID objectID) {
    return detail::construct<Device>(objectID);
}

// A class of device the factory makes, by the class id of the object.
struct DeviceClass {
    AudioClassID classID;
    const std::type_info &type;
    std::shared_ptr<AudioDevice> (*make)(AudioObjectID);
};

// Order matters only for the fallback: entry 0, the plain device, is what unknown classes get.
const DeviceClass deviceClasses[] = {
    {kAudioDeviceClassID, typeid(AudioDevice), &makeAs<AudioDevice>},
    {kAudioAggregateDeviceClassID, typeid(AudioAggregateDevice), &makeAs<AudioAggregateDevice>},
    {kAudioSubDeviceClassID, typeid(AudioSubdevice), &makeAs<AudioSubdevice>},
    {kAudioEndPointDeviceClassID, typeid(AudioEndpointDevice), &makeAs<AudioEndpointDevice>},
    {kAudioEndPointClassID, typeid(AudioEndpoint), &makeAs<AudioEndpoint>},
};

// The class the factory makes of the object: its own, or (logged at debug level) a plain device.
const DeviceClass &deviceClassOf(AudioObjectID objectID) {
    // A failed class read throws from here, before any lookup.
    const AudioClassID classID = detail::readClass(objectID);
    for (const DeviceClass &deviceClass : deviceClasses) {
        if (deviceClass.classID == classID)
            return deviceClass;
    }
    detail::logUnknownClass("Unknown audio device class '%{public}@' for audio object 0x%{public}@", classID, objectID);
    // An object of any class missing from the table becomes a plain AudioDevice.
    return deviceClasses[0];
}

// Appends "<AudioDevice: 0x4f \"Speakers\">" after the prefix of the class ("<AudioDevice: 0x"), or without
// the name when it cannot be read (which has logged its line). Lists of devices describe many in a row:
// the text grows once for each, and everything is written in place.
void appendDeviceDescription(std::string &text, const std::string &prefix, AudioObjectID objectID) {
    // A failed name read is swallowed, so name stays empty and the quoted part is left out.
    corefoundation::CFReference<CFStringRef> name;
    try {
        name = AudioObject::getPropertyData<CFStringRef>(objectID, PropertyAddress(kAudioObjectPropertyName));
    } catch (const AudioHardwareError &) {
    }
    const std::size_t start = text.size();
    // Sizes for the worst case: prefix, 8 hex digits for a 32-bit id, the name plus a space and
    // two quotes, then the closing bracket. For "<AudioDevice: 0x" (16) and "Speakers" (8) that is
    // 16 + 8 + 11 + 1 = 36.
    text.resize(start + prefix.size() + 8 + (name ? name->text().size() + 3 : 0) + 1);
    char *out = std::copy(prefix.begin(), prefix.end(), text.data() + start);
    // Writing continues from the position that writeHexadecimal returns.
    out = detail::writeHexadecimal(out, objectID);
    if (name) {
        *out++ = ' ';
        *out++ = '"';
        out = std::copy(name->text().begin(), name->text().end(), out);
        *out++ = '"';
    }
    *out++ = '>';
    // Trims the text to what was actually written, dropping any unused room from the worst-case
    // size.
    text.resize(static_cast<std::size_t>(out - text.data()));
}

using DescribedDevices = std::vector<std::pair<AudioObjectID, const std::type_info *>>;

void appendDescriptions(std::string &text, const DescribedDevices &devices) {
    // Reserves about 40 characters per device plus the brackets; longer entries simply grow the
    // string.
    text.reserve(text.size() + devices.size() * 40 + 2);
    text += '[';
    const std::type_info *type = nullptr;
    const std::string *prefix = nullptr;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i > 0)
            text += ", ";
        // Lists are mostly of one class.
        if (devices[i].second != type) {
            type = devices[i].second;
            prefix = &detail::descriptionPrefix(*type);
        }
        appendDeviceDescription(text, *prefix, devices[i].first);
    }
    text += ']';
}

} // namespace

std::shared_ptr<AudioDevice> AudioDevice::make(AudioObjectID objectID) {
    // Ids 0 and 1 are refused by assertion, so every caller filters them first.
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    return deviceClassOf(objectID).make(objectID);
}

void detail::appendDeviceDescriptions(std::string &text, const std::vector<AudioObjectID> &ids) {
    // Described without making the devices, which descriptions of long lists would make and drop by the
    // dozen: what the factory would make of each is all they print.
    DescribedDevices devices;
    devices.reserve(ids.size());
    for (AudioObjectID id : ids) {
        // Ids 0 and 1 are dropped. Every other id still has its class read, so a failed read
        // throws out of the whole description.
        if (id > kAudioObjectSystemObject)
            devices.emplace_back(id, &deviceClassOf(id).type);
    }
    appendDescriptions(text, devices);
}

void detail::appendEndpointDescriptions(std::string &text, const std::vector<AudioObjectID> &ids) {
    DescribedDevices endpoints;
    endpoints.reserve(ids.size());
    for (AudioObjectID id : ids) {
        // Only 0 is dropped, and endpoints print as AudioEndpoint without their class being read.
        if (id != kAudioObjectUnknown)
            endpoints.emplace_back(id, &typeid(AudioEndpoint));
    }
    appendDescriptions(text, endpoints);
}

std::vector<std::shared_ptr<AudioDevice>> detail::makeDevices(const std::vector<AudioObjectID> &ids) {
    std::vector<std::shared_ptr<AudioDevice>> devices;
    devices.reserve(ids.size());
    for (AudioObjectID id : ids) {
        // 0 names no object, and 1 is the system object, which the device factory does not take.
        if (id > kAudioObjectSystemObject)
            devices.push_back(AudioDevice::make(id));
    }
    return devices;
}

std::vector<std::shared_ptr<AudioDevice>> AudioDevice::devices() {
    return detail::makeDevices(AudioSystem::instance()->getProperty(PropertyAddress(kAudioHardwarePropertyDevices),
                                                                    elementType<AudioObjectID>));
}

std::shared_ptr<AudioDevice> AudioDevice::defaultDevice(AudioObjectPropertySelector selector) {
    const auto id = AudioSystem::instance()->getProperty<AudioObjectID>(PropertyAddress(selector));
    // A default of 0 or 1 yields null instead of a device.
    return id > kAudioObjectSystemObject ? make(id) : nullptr;
}

std::shared_ptr<AudioDevice> AudioDevice::defaultInputDevice() {
    return defaultDevice(kAudioHardwarePropertyDefaultInputDevice);
}

std::shared_ptr<AudioDevice> AudioDevice::defaultOutputDevice() {
    return defaultDevice(kAudioHardwarePropertyDefaultOutputDevice);
}

std::shared_ptr<AudioDevice> AudioDevice::defaultSystemOutputDevice() {
    return defaultDevice(kAudioHardwarePropertyDefaultSystemOutputDevice);
}

std::shared_ptr<AudioDevice> AudioDevice::makeDevice(std::string_view uid) {
    const auto id = AudioSystem::instance()->deviceID(uid);
    // A UID the system does not know, or one that maps to 0 or 1, gives null.
    return id && *id > kAudioObjectSystemObject ? make(*id) : nullptr;
}

std::string AudioDevice::debugDescription() const {
    std::string text;
    text.reserve(64);
    // typeid(*this) gives the dynamic class, so an aggregate prints with its own prefix.
    appendDeviceDescription(text, detail::descriptionPrefix(typeid(*this)), objectID());
    return text;
}

std::string AudioDevice::deviceUID() const {
    // Unlike the clock-device version, an unreadable UID throws here.
    return stringProperty(PropertyAddress(kAudioDevicePropertyDeviceUID));
}

void AudioDevice::setNominalSampleRate(Float64 rate) const {
    writeNominalSampleRate("Setting device 0x%x nominal sample rate to %.2f Hz", rate);
}

bool AudioDevice::supportsInput() const {
    // A direction counts as supported when that scope's stream configuration has at least one
    // buffer. An output-only device reports zero input buffers, so it gives false here.
    return streamConfiguration(PropertyScope::input)->numberBuffers() != 0;
}

bool AudioDevice::supportsOutput() const {
    return streamConfiguration(PropertyScope::output)->numberBuffers() != 0;
}

void AudioDevice::start(AudioDeviceIOProcID ioProcID) const {
    checkDeviceCall("AudioDeviceStart (0x%x) failed: '%{public}@'", objectID(), AudioDeviceStart(objectID(), ioProcID));
}

AudioTimeStamp AudioDevice::start(const AudioTimeStamp &requestedStartTime, UInt32 flags,
                                  AudioDeviceIOProcID ioProcID) const {
    // A copy, so the caller's stamp is left alone while the interface writes the actual start time
    // into this one.
    AudioTimeStamp time = requestedStartTime;
    checkDeviceCall("AudioDeviceStartAtTime (0x%x) failed: '%{public}@'", objectID(),
                    AudioDeviceStartAtTime(objectID(), ioProcID, &time, flags));
    return time;
}

void AudioDevice::stop(AudioDeviceIOProcID ioProcID) const {
    checkDeviceCall("AudioDeviceStop (0x%x) failed: '%{public}@'", objectID(), AudioDeviceStop(objectID(), ioProcID));
}

AudioTimeStamp AudioDevice::currentTime(UInt32 flags) const {
    AudioTimeStamp time{};
    // The flags tell the interface which fields to fill; the overload without flags asks for
    // sample and host time.
    time.mFlags = flags;
    checkDeviceCall("AudioDeviceGetCurrentTime (0x%x) failed: '%{public}@'", objectID(),
                    AudioDeviceGetCurrentTime(objectID(), &time));
    return time;
}

AudioTimeStamp AudioDevice::currentTime() const {
    return currentTime(kAudioTimeStampSampleHostTimeValid);
}

AudioTimeStamp AudioDevice::nearestStartTime(const AudioTimeStamp &requestedStartTime, UInt32 flags) const {
    // The interface rewrites the copy with the nearest time it can start at.
    AudioTimeStamp time = requestedStartTime;
    checkDeviceCall("AudioDeviceGetNearestStartTime (0x%x) failed: '%{public}@'", objectID(),
                    AudioDeviceGetNearestStartTime(objectID(), &time, flags));
    return time;
}

AudioTimeStamp AudioDevice::translateTime(const AudioTimeStamp &time, UInt32 flags) const {
    AudioTimeStamp translated{};
    // These flags choose which fields of the translated stamp the interface fills from time.
    translated.mFlags = flags;
    checkDeviceCall("AudioDeviceTranslateTime (0x%x) failed: '%{public}@'", objectID(),
                    AudioDeviceTranslateTime(objectID(), &time, &translated));
    return translated;
}

} // namespace halvoria
