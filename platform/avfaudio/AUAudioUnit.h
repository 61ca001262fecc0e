#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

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

// The units a parameter's value is in (AudioUnitParameterUnit), as a generic parameter view labels it.
using AudioUnitParameterUnit = UInt32;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Generic = 0;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_LinearGain = 5;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Decibels = 13;

// What a parameter view shows of a parameter: its key in the unit's full state, its name, range, unit and
// the value a new unit starts with.
struct AUParameterDescription {
    std::string identifier;
    std::string displayName;
    AUValue minValue = 0;
    AUValue maxValue = 1;
    AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic;
    AUValue defaultValue = 0;
};

// One parameter of a unit: its address, its description and its current value.
class AUParameter {
public:
    using Getter = std::function<AUValue()>;
    using Setter = std::function<void(AUValue)>;

    AUParameter(AUParameterAddress address, AudioUnitParameterID identifier, AudioUnitScope scope,
                AudioUnitElement element, Getter getter, Setter setter, AUParameterDescription description = {});

    const std::string &identifier() const noexcept { return description_.identifier; }
    const std::string &displayName() const noexcept { return description_.displayName; }
    AUValue minValue() const noexcept { return description_.minValue; }
    AUValue maxValue() const noexcept { return description_.maxValue; }
    AudioUnitParameterUnit unit() const noexcept { return description_.unit; }
    AUValue defaultValue() const noexcept { return description_.defaultValue; }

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
    AUParameterDescription description_;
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

    // The unit's settings as a property list: each parameter of the tree with an identifier, by identifier,
    // as a real. Empty for a unit without parameters.
    virtual foundation::Dictionary fullState() const;
    // Sets every parameter the dictionary names; other keys are ignored. A value that is not a finite number
    // within its parameter's range changes nothing and fails with kAudioUnitErr_InvalidPropertyValue.
    virtual bool setFullState(const foundation::Dictionary &state, foundation::NSErrorPtr *outError = nullptr);

    // Answers the view controller the unit supplies for editing it: none here, so a host shows a generic
    // parameter view. The handler is called before this returns.
    void requestViewControllerWithCompletionHandler(
        const std::function<void(std::shared_ptr<void> viewController)> &completionHandler) const;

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
