/*
 * Gives every audio unit a default answer and routes the four C-style AudioUnit calls to it. The
 * base class's virtual getters and setters refuse every id: parameters with
 * kAudioUnitErr_InvalidParameter and properties with kAudioUnitErr_InvalidProperty. A unit
 * therefore only overrides the ids it serves. Each free function checks its pointers first and
 * only then dispatches virtually to the unit, whose status it returns unchanged.
 */
#include "platform/audiotoolbox/AudioUnit.h"

// Base default knows no parameter, so *value is never written and the caller's value stays as it
// was.
OSStatus OpaqueAudioComponentInstance::getParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                                    AudioUnitParameterValue *) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus OpaqueAudioComponentInstance::setParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                                    AudioUnitParameterValue) {
    return kAudioUnitErr_InvalidParameter;
}

// Base default writes neither data nor *dataSize.
OSStatus OpaqueAudioComponentInstance::getProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void *,
                                                   UInt32 *) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus OpaqueAudioComponentInstance::setProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void *,
                                                   UInt32) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue *outValue) {
    // outValue is checked here, so an override can write through it without testing for null.
    if (inUnit == nullptr || outValue == nullptr)
        return kAudio_ParamError;
    return inUnit->getParameter(inID, inScope, inElement, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
    // Only immediate changes are accepted. Any nonzero frame offset, for example 128, is refused
    // with kAudio_ParamError before the unit sees the call.
    if (inUnit == nullptr || inBufferOffsetInFrames != 0)
        return kAudio_ParamError;
    return inUnit->setParameter(inID, inScope, inElement, inValue);
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void *outData, UInt32 *ioDataSize) {
    // Both the buffer and its size pointer must be present; the unit receives them exactly as the
    // caller passed them.
    if (inUnit == nullptr || outData == nullptr || ioDataSize == nullptr)
        return kAudio_ParamError;
    return inUnit->getProperty(inID, inScope, inElement, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void *inData, UInt32 inDataSize) {
    // inDataSize is not checked here, so a zero size with non-null data reaches the unit, which
    // must judge it.
    if (inUnit == nullptr || inData == nullptr)
        return kAudio_ParamError;
    return inUnit->setProperty(inID, inScope, inElement, inData, inDataSize);
}
