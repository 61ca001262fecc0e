#include "platform/avfaudio/AUAudioUnit.h"

namespace avfaudio {

AUParameter::AUParameter(AUParameterAddress address, AudioUnitParameterID identifier, AudioUnitScope scope,
                         AudioUnitElement element, Getter getter, Setter setter)
    : address_(address), identifier_(identifier), scope_(scope), element_(element), getter_(std::move(getter)),
      setter_(std::move(setter)) {}

AUParameterTree::AUParameterTree(std::vector<std::shared_ptr<AUParameter>> parameters)
    : parameters_(std::move(parameters)) {}

std::shared_ptr<AUParameter> AUParameterTree::parameterWithID(AudioUnitParameterID identifier, AudioUnitScope scope,
                                                              AudioUnitElement element) const {
    for (const auto &parameter : parameters_) {
        if (parameter->parameterID() == identifier && parameter->scope() == scope && parameter->element() == element)
            return parameter;
    }
    return nullptr;
}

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

AudioObjectID AUAudioUnit::deviceID() const {
    return kAudioObjectUnknown;
}

bool AUAudioUnit::setDeviceID(AudioObjectID, foundation::NSErrorPtr *outError) {
    if (outError)
        *outError = foundation::NSError::make(foundation::NSOSStatusErrorDomain, kAudioUnitErr_InvalidProperty);
    return false;
}

} // namespace avfaudio
