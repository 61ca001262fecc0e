#pragma once

#include "platform/coreaudio/AudioHardware.h"

#include <memory>
#include <span>

// The hardware interface's functions forward to one process-wide backend, which holds the objects and
// answers for their properties. Listener registrations are kept by the interface itself; a backend tells
// it of changes with propertiesChanged.
//
// What every backend does alike: *ioDataSize is the room at outData; a fixed-size value needs it whole
// (kAudioHardwareBadPropertySizeError), an array fills the whole elements that fit; the number of bytes
// written comes back in *ioDataSize. A write gives exactly the value's size, or whole elements of an
// array. An unknown object answers kAudioHardwareBadObjectError (and AudioObjectHasProperty false), an
// unknown property kAudioHardwareUnknownPropertyError, a property that cannot be set
// kAudioHardwareIllegalOperationError.
namespace hal {

// The functions of the interface, as a journal names the calls.
enum class Function {
    hasProperty,
    isPropertySettable,
    getPropertyDataSize,
    getPropertyData,
    setPropertyData,
    addPropertyListener,
    removePropertyListener,
    deviceStart,
    deviceStartAtTime,
    deviceStop,
    deviceGetCurrentTime,
    deviceGetNearestStartTime,
    deviceTranslateTime,
    createAggregateDevice,
    destroyAggregateDevice,
    createProcessTap,
    destroyProcessTap,
};

// The function's name in the interface ("AudioObjectGetPropertyData").
const char *functionName(Function function) noexcept;

class Backend {
public:
    virtual ~Backend() = default;

    // Whether the object exists: listeners are added only to objects that do.
    virtual bool hasObject(AudioObjectID objectID) = 0;
    virtual bool hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) = 0;
    virtual OSStatus isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                        Boolean *outIsSettable) = 0;
    virtual OSStatus getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                         std::span<const std::byte> qualifier, UInt32 *outDataSize) = 0;
    virtual OSStatus getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                     std::span<const std::byte> qualifier, UInt32 *ioDataSize, void *outData) = 0;
    virtual OSStatus setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                     std::span<const std::byte> qualifier, UInt32 dataSize, const void *data) = 0;

    // Registers with the interface's table, once the object is known (else kAudioHardwareBadObjectError).
    virtual OSStatus addPropertyListener(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                         const std::shared_ptr<dispatch::DispatchQueue> &queue,
                                         const AudioObjectPropertyListenerBlock &listener);
    // Removes the registration of that listener and queue (kAudioHardwareIllegalOperationError when there is
    // none), whether the object still exists or not.
    virtual OSStatus removePropertyListener(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                            const std::shared_ptr<dispatch::DispatchQueue> &queue,
                                            const AudioObjectPropertyListenerBlock &listener);

    // Devices, aggregate devices and taps: a backend without them answers
    // kAudioHardwareUnsupportedOperationError.
    virtual OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID procID);
    virtual OSStatus deviceStartAtTime(AudioObjectID device, AudioDeviceIOProcID procID,
                                       AudioTimeStamp *ioRequestedStartTime, UInt32 flags);
    virtual OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID procID);
    virtual OSStatus deviceGetCurrentTime(AudioObjectID device, AudioTimeStamp *outTime);
    virtual OSStatus deviceGetNearestStartTime(AudioObjectID device, AudioTimeStamp *ioRequestedStartTime,
                                               UInt32 flags);
    virtual OSStatus deviceTranslateTime(AudioObjectID device, const AudioTimeStamp &inTime, AudioTimeStamp *outTime);
    virtual OSStatus createAggregateDevice(CFDictionaryRef description, AudioObjectID *outDeviceID);
    virtual OSStatus destroyAggregateDevice(AudioObjectID device);
    virtual OSStatus createProcessTap(const CATapDescription *description, AudioObjectID *outTapID);
    virtual OSStatus destroyProcessTap(AudioObjectID tap);
};

// Installs the backend that the interface forwards to from now on and drops every listener registration;
// null installs the default backend again, the one over the device layer.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// Tells the listeners of the object that properties changed: every registration whose address matches
// one of them (wildcards included) is called once with the addresses it matches, on its queue. Only
// enqueues the calls, so a backend may call it at any time, also from inside its own functions.
void propertiesChanged(AudioObjectID objectID, std::span<const AudioObjectPropertyAddress> addresses);

// Whether two addresses match: selectors, scopes and elements each equal or either a wildcard.
bool addressesMatch(const AudioObjectPropertyAddress &a, const AudioObjectPropertyAddress &b) noexcept;

} // namespace hal
