#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/NSError.h"

namespace avfaudio {

using AUParameterAddress = UInt64;
using AUValue = float;
using AUEventSampleTime = SInt64;
using AUAudioFrameCount = UInt32;

// Schedules a parameter change at a sample time of the unit's render timeline, reached linearly
// over the ramp's frames (0: at once). Safe from any thread but the render thread.
using AUScheduleParameterBlock =
    std::function<void(AUEventSampleTime eventSampleTime, AUAudioFrameCount rampDurationSampleFrames,
                       AUParameterAddress parameterAddress, AUValue value)>;

// One parameter of a unit: its address and its current value.
class AUParameter {
public:
    using Getter = std::function<AUValue()>;
    using Setter = std::function<void(AUValue)>;

    AUParameter(AUParameterAddress address, AudioUnitParameterID identifier, AudioUnitScope scope,
                AudioUnitElement element, Getter getter, Setter setter);

    AUParameterAddress address() const noexcept { return address_; }
    AudioUnitParameterID parameterID() const noexcept { return identifier_; }
    AudioUnitScope scope() const noexcept { return scope_; }
    AudioUnitElement element() const noexcept { return element_; }
    AUValue value() const { return getter_(); }
    void setValue(AUValue value) { setter_(value); }

private:
    AUParameterAddress address_;
    AudioUnitParameterID identifier_;
    AudioUnitScope scope_;
    AudioUnitElement element_;
    Getter getter_;
    Setter setter_;
};

class AUParameterTree {
public:
    explicit AUParameterTree(std::vector<std::shared_ptr<AUParameter>> parameters);

    // Null when the unit has no such parameter.
    std::shared_ptr<AUParameter> parameterWithID(AudioUnitParameterID identifier, AudioUnitScope scope,
                                                 AudioUnitElement element) const;
    std::shared_ptr<AUParameter> parameterWithAddress(AUParameterAddress address) const;
    const std::vector<std::shared_ptr<AUParameter>> &allParameters() const noexcept { return parameters_; }

private:
    std::vector<std::shared_ptr<AUParameter>> parameters_;
};

// The unit behind a node, as the audio-unit version 3 interface shows it.
class AUAudioUnit {
public:
    AUAudioUnit(std::shared_ptr<AUParameterTree> parameterTree, AUScheduleParameterBlock scheduleParameterBlock);
    virtual ~AUAudioUnit();

    // Null for a unit without parameters.
    const std::shared_ptr<AUParameterTree> &parameterTree() const noexcept { return parameterTree_; }
    // Empty for a unit without parameters.
    const AUScheduleParameterBlock &scheduleParameterBlock() const noexcept { return scheduleParameterBlock_; }

    // The device of an output unit; kAudioObjectUnknown for other units.
    virtual AudioObjectID deviceID() const;
    // Output units only: kAudioHardwareBadDeviceError ('!dev') for an id that names no output device;
    // other units fail with kAudioUnitErr_InvalidProperty.
    virtual bool setDeviceID(AudioObjectID deviceID, foundation::NSErrorPtr *outError = nullptr);

private:
    std::shared_ptr<AUParameterTree> parameterTree_;
    AUScheduleParameterBlock scheduleParameterBlock_;
};

} // namespace avfaudio
