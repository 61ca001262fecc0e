#pragma once

#include "hardware/AudioDeviceTransportType.h"
#include "hardware/AudioObject.h"
#include "hardware/ClosedRange.h"
#include "hardware/GlobalSelectors.h"

#include <string_view>

namespace halvoria {

class AudioControl;

// A clock device: a source of timing that devices can follow (class 'aclk'), and the base class of
// devices, which answer the same operations with their own selectors. Every property lives at (global,
// main).
class AudioClockDevice : public AudioObject, public GlobalSelectors<AudioClockDevice> {
public:
    struct Selector : AudioObject::Selector {
        static constexpr AudioObjectSelector<AudioClockDevice> deviceUID{kAudioClockDevicePropertyDeviceUID};
        static constexpr AudioObjectSelector<AudioClockDevice> transportType{kAudioClockDevicePropertyTransportType};
        static constexpr AudioObjectSelector<AudioClockDevice> clockDomain{kAudioClockDevicePropertyClockDomain};
        static constexpr AudioObjectSelector<AudioClockDevice> deviceIsAlive{kAudioClockDevicePropertyDeviceIsAlive};
        static constexpr AudioObjectSelector<AudioClockDevice> deviceIsRunning{
            kAudioClockDevicePropertyDeviceIsRunning};
        static constexpr AudioObjectSelector<AudioClockDevice> latency{kAudioClockDevicePropertyLatency};
        static constexpr AudioObjectSelector<AudioClockDevice> controlList{kAudioClockDevicePropertyControlList};
        static constexpr AudioObjectSelector<AudioClockDevice> nominalSampleRate{
            kAudioClockDevicePropertyNominalSampleRate};
        static constexpr AudioObjectSelector<AudioClockDevice> availableNominalSampleRates{
            kAudioClockDevicePropertyAvailableNominalSampleRates};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    // The system's clock devices in its order, made without reading their class (the id 0 names none).
    static std::vector<std::shared_ptr<AudioClockDevice>> clockDevices();
    // The clock device with the UID, or null when there is none (which is no failure).
    static std::shared_ptr<AudioClockDevice> makeClockDevice(std::string_view uid);

    // The persistent identifier; a device that answers no string has the empty one.
    virtual std::string deviceUID() const;
    AudioDeviceTransportType transportType() const;
    UInt32 clockDomain() const;
    bool isAlive() const;
    bool isRunning() const;
    // In frames.
    std::int64_t latency() const;
    // Each control made by the control factory from its base class; the first failure fails the list.
    std::vector<std::shared_ptr<AudioControl>> controlList() const;
    // In Hz.
    Float64 nominalSampleRate() const;
    // Logs the request at info level, then writes it. The device adopts the rate later, if at all: a
    // listener on the nominal sample rate tells when.
    virtual void setNominalSampleRate(Float64 rate) const;
    // The rates the device offers, in its order; a range whose bounds are no numbers or in the wrong order
    // fails the read.
    std::vector<ClosedRange<Float64>> availableNominalSampleRates() const;

protected:
    // Writes the rate after the info line of the format, whose arguments are the object id and the rate.
    void writeNominalSampleRate(const char *logFormat, Float64 rate) const;
};

} // namespace halvoria
