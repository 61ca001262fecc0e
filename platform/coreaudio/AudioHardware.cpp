/*
 * Implements the process-wide object id allocator and the public hardware functions. Each function
 * rejects, with kAudio_ParamError, the null pointers it would dereference or hand on, and
 * otherwise forwards its arguments to hal::backend(), which decides what objects and properties
 * exist. Qualifier pointers and sizes are first turned into byte spans, so the backend receives
 * one bounded view rather than a pointer and a length.
 */
#include "platform/coreaudio/AudioHardware.h"

#include "platform/coreaudio/hal/Backend.h"
#include "platform/coreaudio/hal/PropertyListeners.h"

#include <atomic>
#include <span>

namespace coreaudio {

AudioObjectID AllocateAudioObjectID() noexcept {
    // Starts one past kAudioObjectSystemObject, so the first call returns 2 and the next returns
    // 3, which keeps 0 and 1 reserved.
    static std::atomic<AudioObjectID> next{kAudioObjectSystemObject + 1};
    // Relaxed order is enough, because only the uniqueness of each value matters and fetch_add
    // gives each caller a different one.
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace coreaudio

namespace {

// Null gives an empty span whatever the size. The callers have already turned away null with a
// nonzero size, so only (null, 0) lands here.
std::span<const std::byte> qualifierBytes(UInt32 size, const void *data) noexcept {
    if (data == nullptr)
        return {};
    return {static_cast<const std::byte *>(data), size};
}

} // namespace

Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress) {
    // The result is a Boolean with no room for a status, so a missing address reads as no
    // property.
    if (inAddress == nullptr)
        return false;
    return hal::backend()->hasProperty(inObjectID, *inAddress);
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                       Boolean *outIsSettable) {
    if (inAddress == nullptr || outIsSettable == nullptr)
        return kAudio_ParamError;
    return hal::backend()->isPropertySettable(inObjectID, *inAddress, outIsSettable);
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                        UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 *outDataSize) {
    // For example, (size 0, nullptr) passes with an empty qualifier, while (size 4, nullptr)
    // fails.
    if (inAddress == nullptr || outDataSize == nullptr || (inQualifierData == nullptr && inQualifierDataSize != 0))
        return kAudio_ParamError;
    return hal::backend()->getPropertyDataSize(inObjectID, *inAddress,
                                               qualifierBytes(inQualifierDataSize, inQualifierData), outDataSize);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                    UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 *ioDataSize,
                                    void *outData) {
    // Short-circuit order matters here: ioDataSize is tested for null before *ioDataSize is read,
    // and outData may be null only when that size is 0.
    if (inAddress == nullptr || ioDataSize == nullptr || (outData == nullptr && *ioDataSize != 0) ||
        (inQualifierData == nullptr && inQualifierDataSize != 0))
        return kAudio_ParamError;
    return hal::backend()->getPropertyData(inObjectID, *inAddress, qualifierBytes(inQualifierDataSize, inQualifierData),
                                           ioDataSize, outData);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                    UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 inDataSize,
                                    const void *inData) {
    if (inAddress == nullptr || (inData == nullptr && inDataSize != 0) ||
        (inQualifierData == nullptr && inQualifierDataSize != 0))
        return kAudio_ParamError;
    return hal::backend()->setPropertyData(inObjectID, *inAddress, qualifierBytes(inQualifierDataSize, inQualifierData),
                                           inDataSize, inData);
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                             const std::shared_ptr<dispatch::DispatchQueue> &inDispatchQueue,
                                             const AudioObjectPropertyListenerBlock &inListener) {
    // Adding needs both the shared pointer and a non-empty function inside it, since the backend
    // will later call it.
    if (inAddress == nullptr || !inListener || !*inListener)
        return kAudio_ParamError;
    return hal::backend()->addPropertyListener(inObjectID, *inAddress, inDispatchQueue, inListener);
}

OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                                const std::shared_ptr<dispatch::DispatchQueue> &inDispatchQueue,
                                                const AudioObjectPropertyListenerBlock &inListener) {
    // Unlike adding, this does not test the function inside; only the pointer is needed to find
    // the registration.
    if (inAddress == nullptr || !inListener)
        return kAudio_ParamError;
    return hal::backend()->removePropertyListener(inObjectID, *inAddress, inDispatchQueue, inListener);
}

// No checks happen before forwarding: the device and procedure ids reach the backend as given, a
// null procedure id included.
OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID) {
    return hal::backend()->deviceStart(inDevice, inProcID);
}

OSStatus AudioDeviceStartAtTime(AudioObjectID inDevice, AudioDeviceIOProcID inProcID,
                                AudioTimeStamp *ioRequestedStartTime, UInt32 inFlags) {
    if (ioRequestedStartTime == nullptr)
        return kAudio_ParamError;
    return hal::backend()->deviceStartAtTime(inDevice, inProcID, ioRequestedStartTime, inFlags);
}

OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID) {
    return hal::backend()->deviceStop(inDevice, inProcID);
}

OSStatus AudioDeviceGetCurrentTime(AudioObjectID inDevice, AudioTimeStamp *outTime) {
    if (outTime == nullptr)
        return kAudio_ParamError;
    return hal::backend()->deviceGetCurrentTime(inDevice, outTime);
}

OSStatus AudioDeviceGetNearestStartTime(AudioObjectID inDevice, AudioTimeStamp *ioRequestedStartTime, UInt32 inFlags) {
    if (ioRequestedStartTime == nullptr)
        return kAudio_ParamError;
    return hal::backend()->deviceGetNearestStartTime(inDevice, ioRequestedStartTime, inFlags);
}

// Only the output stays a pointer; inTime is dereferenced here and handed on by reference.
OSStatus AudioDeviceTranslateTime(AudioObjectID inDevice, const AudioTimeStamp *inTime, AudioTimeStamp *outTime) {
    if (inTime == nullptr || outTime == nullptr)
        return kAudio_ParamError;
    return hal::backend()->deviceTranslateTime(inDevice, *inTime, outTime);
}

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID *outDeviceID) {
    if (inDescription == nullptr || outDeviceID == nullptr)
        return kAudio_ParamError;
    return hal::backend()->createAggregateDevice(inDescription, outDeviceID);
}

OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID) {
    // The destroy functions take only an id, so there is nothing to check here, and an unknown id
    // is left to the backend.
    return hal::backend()->destroyAggregateDevice(inDeviceID);
}

OSStatus AudioHardwareCreateProcessTap(const CATapDescription *inDescription, AudioObjectID *outTapID) {
    if (inDescription == nullptr || outTapID == nullptr)
        return kAudio_ParamError;
    return hal::backend()->createProcessTap(inDescription, outTapID);
}

OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID) {
    return hal::backend()->destroyProcessTap(inTapID);
}
