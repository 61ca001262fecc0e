#pragma once

#include "platform/corefoundation/CATapDescription.h"
#include "platform/corefoundation/CFDictionary.h"
#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioHardwareBase.h"
#include "platform/coreaudio/CoreAudioBaseTypes.h"
#include "platform/coreaudio/AudioTimeStamp.h"

#include <functional>
#include <memory>

// Audio objects and the hardware's statuses.
//
// Every audio object of the process (output devices, and the hardware model's other objects) is
// named by an AudioObjectID from one process-wide allocator. Ids are never reused, so a stale id
// names nothing rather than another object.

using AudioObjectID = UInt32;

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(FourCC("stop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(FourCC("what"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(FourCC("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(FourCC("!siz"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(FourCC("nope"));
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(FourCC("!obj"));
inline constexpr OSStatus kAudioHardwareBadDeviceError = static_cast<OSStatus>(FourCC("!dev"));
inline constexpr OSStatus kAudioHardwareBadStreamError = static_cast<OSStatus>(FourCC("!str"));
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = static_cast<OSStatus>(FourCC("unop"));
inline constexpr OSStatus kAudioHardwareNotReadyError = static_cast<OSStatus>(FourCC("nrdy"));
inline constexpr OSStatus kAudioDeviceUnsupportedFormatError = static_cast<OSStatus>(FourCC("!dat"));
inline constexpr OSStatus kAudioDevicePermissionsError = static_cast<OSStatus>(FourCC("!hog"));

namespace coreaudio {

// The next unused id, from 2 up; safe from any thread.
AudioObjectID AllocateAudioObjectID() noexcept;

} // namespace coreaudio

namespace dispatch {
class DispatchQueue;
}

// The hardware interface: properties of audio objects, listeners to their changes, device start, stop
// and time, aggregate devices and process taps. Every function forwards to the process's backend
// (platform/coreaudio/hal/Backend.h); what the objects are and what their properties hold is the
// backend's. A reference-counted value a property answers is handed out with one reference, which the
// caller owns.

// The procedure a device calls for each I/O cycle. This layer passes identifiers of such procedures
// along and never calls one.
using AudioDeviceIOProc = OSStatus (*)(AudioObjectID inDevice, const AudioTimeStamp *inNow,
                                       const AudioBufferList *inInputData, const AudioTimeStamp *inInputTime,
                                       AudioBufferList *outOutputData, const AudioTimeStamp *inOutputTime,
                                       void *inClientData);
using AudioDeviceIOProcID = AudioDeviceIOProc;

// A listener: told the number of addresses that changed and the addresses. A registration is known by
// this pointer (and its queue), so the same pointer removes it again.
using AudioObjectPropertyListenerBlock =
    std::shared_ptr<const std::function<void(UInt32 inNumberAddresses, const AudioObjectPropertyAddress *inAddresses)>>;

inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyComposition = FourCC("acom");
inline constexpr AudioObjectPropertySelector kAudioTapPropertyDescription = FourCC("tdsc");

Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress);
OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                       Boolean *outIsSettable);
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                        UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 *outDataSize);
// *ioDataSize is the room at outData on the way in and the number of bytes written on the way out.
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                    UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 *ioDataSize,
                                    void *outData);
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                    UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 inDataSize,
                                    const void *inData);

// The listener is called, on the queue or (without one) on the interface's own serial queue, whenever
// properties of the object that match the address (wildcards included) change. Registrations outlive the
// object. A call that begins after the removal has returned calls nothing.
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                             const std::shared_ptr<dispatch::DispatchQueue> &inDispatchQueue,
                                             const AudioObjectPropertyListenerBlock &inListener);
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                                const std::shared_ptr<dispatch::DispatchQueue> &inDispatchQueue,
                                                const AudioObjectPropertyListenerBlock &inListener);

OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
OSStatus AudioDeviceStartAtTime(AudioObjectID inDevice, AudioDeviceIOProcID inProcID,
                                AudioTimeStamp *ioRequestedStartTime, UInt32 inFlags);
OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
OSStatus AudioDeviceGetCurrentTime(AudioObjectID inDevice, AudioTimeStamp *outTime);
OSStatus AudioDeviceGetNearestStartTime(AudioObjectID inDevice, AudioTimeStamp *ioRequestedStartTime, UInt32 inFlags);
OSStatus AudioDeviceTranslateTime(AudioObjectID inDevice, const AudioTimeStamp *inTime, AudioTimeStamp *outTime);

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID *outDeviceID);
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID);
OSStatus AudioHardwareCreateProcessTap(const CATapDescription *inDescription, AudioObjectID *outTapID);
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID);
