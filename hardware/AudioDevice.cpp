#include "hardware/AudioDevice.h"

#include "hardware/AudioAggregateDevice.h"
#include "hardware/AudioEndpoint.h"
#include "hardware/AudioEndpointDevice.h"
#include "hardware/AudioSubdevice.h"
#include "hardware/AudioSystem.h"
#include "hardware/ClassReading.h"
#include "hardware/HalvoriaLog.h"

namespace halvoria {

namespace {

// A failed start, stop or time call: its line, and an error with the status alone.
void checkDeviceCall(const char *logFormat, AudioObjectID objectID, OSStatus status) {
    if (status == kAudioHardwareNoError)
        return;
    log().error(logFormat, objectID, detail::statusText(status));
    detail::throwStatus(status);
}

} // namespace

std::shared_ptr<AudioDevice> AudioDevice::make(AudioObjectID objectID) {
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    switch (classID) {
    case kAudioAggregateDeviceClassID: return detail::construct<AudioAggregateDevice>(objectID);
    case kAudioDeviceClassID: return detail::construct<AudioDevice>(objectID);
    case kAudioSubDeviceClassID: return detail::construct<AudioSubdevice>(objectID);
    case kAudioEndPointDeviceClassID: return detail::construct<AudioEndpointDevice>(objectID);
    case kAudioEndPointClassID: return detail::construct<AudioEndpoint>(objectID);
    default:
        detail::logUnknownClass("Unknown audio device class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        return detail::construct<AudioDevice>(objectID);
    }
}

std::vector<std::shared_ptr<AudioDevice>> AudioDevice::makeDevices(const std::vector<AudioObjectID> &ids) {
    std::vector<std::shared_ptr<AudioDevice>> devices;
    devices.reserve(ids.size());
    for (AudioObjectID id : ids) {
        // 0 names no object, and 1 is the system object, which the device factory does not take.
        if (id > kAudioObjectSystemObject)
            devices.push_back(make(id));
    }
    return devices;
}

std::vector<std::shared_ptr<AudioDevice>> AudioDevice::devices() {
    return makeDevices(AudioSystem::instance()->getProperty(PropertyAddress(kAudioHardwarePropertyDevices),
                                                            elementType<AudioObjectID>));
}

std::shared_ptr<AudioDevice> AudioDevice::defaultDevice(AudioObjectPropertySelector selector) {
    const auto id = AudioSystem::instance()->getProperty<AudioObjectID>(PropertyAddress(selector));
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
    return id && *id > kAudioObjectSystemObject ? make(*id) : nullptr;
}

std::string AudioDevice::debugDescription() const {
    try {
        return descriptionHead() + " \"" + name() + "\">";
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioObject::debugDescription();
    }
}

std::string AudioDevice::deviceUID() const {
    return stringProperty(PropertyAddress(kAudioDevicePropertyDeviceUID));
}

void AudioDevice::setNominalSampleRate(Float64 rate) const {
    writeNominalSampleRate("Setting device 0x%x nominal sample rate to %.2f Hz", rate);
}

bool AudioDevice::supportsInput() const {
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
    time.mFlags = flags;
    checkDeviceCall("AudioDeviceGetCurrentTime (0x%x) failed: '%{public}@'", objectID(),
                    AudioDeviceGetCurrentTime(objectID(), &time));
    return time;
}

AudioTimeStamp AudioDevice::currentTime() const {
    return currentTime(kAudioTimeStampSampleHostTimeValid);
}

AudioTimeStamp AudioDevice::nearestStartTime(const AudioTimeStamp &requestedStartTime, UInt32 flags) const {
    AudioTimeStamp time = requestedStartTime;
    checkDeviceCall("AudioDeviceGetNearestStartTime (0x%x) failed: '%{public}@'", objectID(),
                    AudioDeviceGetNearestStartTime(objectID(), &time, flags));
    return time;
}

AudioTimeStamp AudioDevice::translateTime(const AudioTimeStamp &time, UInt32 flags) const {
    AudioTimeStamp translated{};
    translated.mFlags = flags;
    checkDeviceCall("AudioDeviceTranslateTime (0x%x) failed: '%{public}@'", objectID(),
                    AudioDeviceTranslateTime(objectID(), &time, &translated));
    return translated;
}

} // namespace halvoria
