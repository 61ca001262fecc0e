/*
 * Implements the output node's two control surfaces. Its AUAudioUnit forwards device queries and
 * changes to the attached engine. Its AudioUnit interface serves the volume parameter from atomic
 * gains that gainOfChannel reads on the render thread. The output format follows the engine's
 * device on each call.
 */
#include "platform/avfaudio/AVAudioOutputNode.h"

#include "platform/avfaudio/AVAudioEngine.h"

#include <cmath>

namespace avfaudio {

namespace {

// The output unit's device is its engine's.
class OutputUnit final : public AUAudioUnit {
public:
    explicit OutputUnit(AVAudioOutputNode &node) : AUAudioUnit(nullptr, {}), node_(node) {}

    // Answers kAudioObjectUnknown while the node has no engine.
    AudioObjectID deviceID() const override {
        const auto engine = node_.engine();
        return engine ? engine->outputDeviceID() : kAudioObjectUnknown;
    }

    // Without an engine the call fails with kAudioHardwareBadDeviceError in the OSStatus domain;
    // outError may be null.
    bool setDeviceID(AudioObjectID deviceID, foundation::NSErrorPtr *outError) override {
        const auto engine = node_.engine();
        if (!engine) {
            if (outError)
                *outError = foundation::NSError::make(foundation::NSOSStatusErrorDomain, kAudioHardwareBadDeviceError);
            return false;
        }
        return engine->setOutputDeviceID(deviceID, outError);
    }

private:
    AVAudioOutputNode &node_;
};

} // namespace

std::shared_ptr<AVAudioOutputNode> AVAudioOutputNode::init() {
    return std::make_shared<AVAudioOutputNode>(Passkey{});
}

// Every gain, master included, starts at 1, so gainOfChannel answers 1 for every channel until a
// gain is set.
AVAudioOutputNode::AVAudioOutputNode(Passkey) : AVAudioNode(1, 1), unit_(std::make_shared<OutputUnit>(*this)) {
    for (auto &gain : gains_)
        gain.store(1.0f, std::memory_order_relaxed);
}

// The bus and any stored connection format are ignored; the answer is always the current device
// format, or the base default without an engine.
std::shared_ptr<AVAudioFormat> AVAudioOutputNode::outputFormatForBus(AVAudioNodeBus) const {
    return defaultOutputFormat();
}

std::shared_ptr<AVAudioFormat> AVAudioOutputNode::defaultOutputFormat() const {
    const auto engine = this->engine();
    return engine ? engine->outputDeviceFormat() : AVAudioNode::defaultOutputFormat();
}

// Checks run ID, then scope, then element, and the first failure decides the error. Element 0 is
// the master, so for a stereo device elements 0 to 2 pass and 3 fails. The kMaximumChannels bound
// keeps every passing element inside gains_, which has kMaximumChannels + 1 entries.
OSStatus AVAudioOutputNode::checkVolumeAddress(AudioUnitParameterID id, AudioUnitScope scope,
                                               AudioUnitElement element) const {
    if (id != kHALOutputParam_Volume)
        return kAudioUnitErr_InvalidParameter;
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    const auto format = outputFormatForBus(0);
    if (element > format->channelCount() || element > kMaximumChannels)
        return kAudioUnitErr_InvalidElement;
    return noErr;
}

OSStatus AVAudioOutputNode::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                         AudioUnitParameterValue *value) {
    if (const OSStatus status = checkVolumeAddress(id, scope, element); status != noErr)
        return status;
    *value = gains_[element].load(std::memory_order_relaxed);
    return noErr;
}

OSStatus AVAudioOutputNode::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                         AudioUnitParameterValue value) {
    if (const OSStatus status = checkVolumeAddress(id, scope, element); status != noErr)
        return status;
    if (!(value >= 0.0f && value <= 1.0f)) // NaN fails too
        return kAudioUnitErr_InvalidParameterValue;
    gains_[element].store(value, std::memory_order_relaxed);
    return noErr;
}

} // namespace avfaudio
