/*
 * Wraps a clock device's properties, all read at the global main address, plus lookup through the
 * system object by list or by UID. Control lists become objects through the control factory.
 * Sample-rate writes go through one protected helper, which AudioDevice also calls with its own
 * log wording. Available rates are converted range by range into closed ranges, which reject
 * malformed bounds.
 */
#include "hardware/AudioClockDevice.h"

#include "hardware/AudioControl.h"
#include "hardware/AudioSystem.h"
#include "hardware/ClassReading.h"
#include "hardware/HalvoriaLog.h"
#include "platform/corefoundation/CFBridging.h"

namespace halvoria {

std::vector<std::shared_ptr<AudioClockDevice>> AudioClockDevice::clockDevices() {
    return detail::constructEach<AudioClockDevice>(AudioSystem::instance()->getProperty(
        PropertyAddress(kAudioHardwarePropertyClockDeviceList), elementType<AudioObjectID>));
}

std::shared_ptr<AudioClockDevice> AudioClockDevice::makeClockDevice(std::string_view uid) {
    const auto id = AudioSystem::instance()->clockDeviceID(uid);
    return id ? detail::construct<AudioClockDevice>(*id) : nullptr;
}

std::string AudioClockDevice::deviceUID() const {
    // A device that answers no string yields "" instead of throwing, unlike AudioDevice's
    // override.
    return stringPropertyOrEmpty(PropertyAddress(kAudioClockDevicePropertyDeviceUID));
}

AudioDeviceTransportType AudioClockDevice::transportType() const {
    return getProperty<UInt32>(PropertyAddress(kAudioClockDevicePropertyTransportType));
}

UInt32 AudioClockDevice::clockDomain() const {
    return getProperty<UInt32>(PropertyAddress(kAudioClockDevicePropertyClockDomain));
}

bool AudioClockDevice::isAlive() const {
    return flagProperty(PropertyAddress(kAudioClockDevicePropertyDeviceIsAlive));
}

bool AudioClockDevice::isRunning() const {
    return flagProperty(PropertyAddress(kAudioClockDevicePropertyDeviceIsRunning));
}

std::int64_t AudioClockDevice::latency() const {
    // The 32-bit frame count widens into a signed 64-bit value without loss.
    return getProperty<UInt32>(PropertyAddress(kAudioClockDevicePropertyLatency));
}

std::vector<std::shared_ptr<AudioControl>> AudioClockDevice::controlList() const {
    // Only the base class is read here; AudioControl::make reads the exact class itself.
    const auto ids = getProperty(PropertyAddress(kAudioClockDevicePropertyControlList), elementType<AudioObjectID>);
    std::vector<std::shared_ptr<AudioControl>> controls;
    controls.reserve(ids.size());
    for (AudioObjectID id : ids) {
        // 0 names no object, and 1 is the system object, which no control factory takes.
        if (id > kAudioObjectSystemObject)
            controls.push_back(AudioControl::make(id, detail::readBaseClass(id)));
    }
    return controls;
}

Float64 AudioClockDevice::nominalSampleRate() const {
    return getProperty<Float64>(PropertyAddress(kAudioClockDevicePropertyNominalSampleRate));
}

void AudioClockDevice::setNominalSampleRate(Float64 rate) const {
    writeNominalSampleRate("Setting clock device 0x%x nominal sample rate to %.2f Hz", rate);
}

void AudioClockDevice::writeNominalSampleRate(const char *logFormat, Float64 rate) const {
    // Logged before the write, so the line appears even when the write throws.
    log().info(logFormat, objectID(), rate);
    setProperty(PropertyAddress(kAudioClockDevicePropertyNominalSampleRate), rate);
}

std::vector<ClosedRange<Float64>> AudioClockDevice::availableNominalSampleRates() const {
    const PropertyAddress property(kAudioClockDevicePropertyAvailableNominalSampleRates);
    const auto ranges = getProperty(property, elementType<AudioValueRange>);
    std::vector<ClosedRange<Float64>> rates;
    rates.reserve(ranges.size());
    // Each range is checked as it is converted; one bad range throws for the whole list.
    for (const AudioValueRange &range : ranges)
        rates.push_back(detail::closedRange(objectID(), property, range));
    return rates;
}

} // namespace halvoria
