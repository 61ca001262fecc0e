/*
 * Holds parameters read and written through their getter and setter functions, a tree that finds
 * them by linear search, and an audio unit whose full state is a dictionary of parameter values
 * keyed by identifier. setFullState checks every matching entry before changing anything.
 * Requesting a view controller yields null, and setting a device fails.
 */
#include "platform/avfaudio/AUAudioUnit.h"

#include <cmath>
#include <optional>
#include <utility>

namespace avfaudio {

AUParameter::AUParameter(AUParameterAddress address, AudioUnitParameterID identifier, AudioUnitScope scope,
                         AudioUnitElement element, Getter getter, Setter setter, AUParameterDescription description)
    : address_(address), identifier_(identifier), scope_(scope), element_(element), getter_(std::move(getter)),
      setter_(std::move(setter)), description_(std::move(description)) {}

AUParameterTree::AUParameterTree(std::vector<std::shared_ptr<AUParameter>> parameters)
    : parameters_(std::move(parameters)) {}

// Returns the first parameter whose ID, scope and element all match, or null.
std::shared_ptr<AUParameter> AUParameterTree::parameterWithID(AudioUnitParameterID identifier, AudioUnitScope scope,
                                                              AudioUnitElement element) const {
    for (const auto &parameter : parameters_) {
        if (parameter->parameterID() == identifier && parameter->scope() == scope && parameter->element() == element)
            return parameter;
    }
    return nullptr;
}

// Returns the first parameter with the address, or null.
std::shared_ptr<AUParameter> AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
    for (const auto &parameter : parameters_) {
        if (parameter->address() == address)
            return parameter;
    }
    return nullptr;
}

AUAudioUnit::AUAudioUnit(std::shared_ptr<AUParameterTree> parameterTree,
                         AUScheduleParameterBlock scheduleParameterBlock)
    : parameterTree_(std::move(parameterTree)), scheduleParameterBlock_(std::move(scheduleParameterBlock)) {}

AUAudioUnit::~AUAudioUnit() = default;

foundation::Dictionary AUAudioUnit::fullState() const {
    foundation::Dictionary state;
    if (!parameterTree_)
        return state;
    for (const auto &parameter : parameterTree_->allParameters()) {
        // Parameters with empty identifiers are left out. emplace keeps the first value when two
        // parameters share an identifier.
        if (!parameter->identifier().empty())
            state.emplace(parameter->identifier(), static_cast<double>(parameter->value()));
    }
    return state;
}

bool AUAudioUnit::setFullState(const foundation::Dictionary &state, foundation::NSErrorPtr *outError) {
    // Changes are gathered first and applied only after every entry has passed, so one bad value
    // leaves all parameters unchanged.
    std::vector<std::pair<AUParameter *, AUValue>> changes;
    if (parameterTree_) {
        for (const auto &parameter : parameterTree_->allParameters()) {
            const auto entry = state.find(parameter->identifier());
            // Keys naming no parameter are ignored, and parameters absent from the dictionary keep
            // their values.
            if (parameter->identifier().empty() || entry == state.end())
                continue;
            const std::optional<double> value = entry->second.asDouble();
            // A value that is not a number, is not finite, or lies outside the range is refused:
            // with a minimum of 0 and a maximum of 1, 1.5 fails.
            if (!value || !std::isfinite(*value) || *value < parameter->minValue() || *value > parameter->maxValue()) {
                if (outError)
                    *outError = foundation::NSError::make(foundation::NSOSStatusErrorDomain,
                                                          kAudioUnitErr_InvalidPropertyValue);
                return false;
            }
            changes.emplace_back(parameter.get(), static_cast<AUValue>(*value));
        }
    }
    // Values are set in the tree's order through each parameter's setter.
    for (const auto &[parameter, value] : changes)
        parameter->setValue(value);
    return true;
}

void AUAudioUnit::requestViewControllerWithCompletionHandler(
    const std::function<void(std::shared_ptr<void> viewController)> &completionHandler) const {
    // The handler is called at once with null; no view is offered.
    completionHandler(nullptr);
}

AudioObjectID AUAudioUnit::deviceID() const {
    return kAudioObjectUnknown;
}

bool AUAudioUnit::setDeviceID(AudioObjectID, foundation::NSErrorPtr *outError) {
    // Every attempt to set the device fails with kAudioUnitErr_InvalidProperty.
    if (outError)
        *outError = foundation::NSError::make(foundation::NSOSStatusErrorDomain, kAudioUnitErr_InvalidProperty);
    return false;
}

} // namespace avfaudio
