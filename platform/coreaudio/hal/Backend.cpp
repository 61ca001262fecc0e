/*
 * Holds the process-wide backend in an atomic shared pointer and gives every Backend its shared
 * behaviour. The first call to backend() creates a backend over the device layer, unless a test
 * has installed one with setBackend. setBackend swaps the backend and then clears the whole
 * listener table, so registrations made against the old backend do not carry over. Adding a
 * listener asks the backend's own hasObject before registering, while removing a listener goes
 * straight to the table. The device, aggregate and tap functions all answer unsupported unless a
 * subclass overrides them.
 */
#include "platform/coreaudio/hal/Backend.h"

#include "platform/coreaudio/hal/DeviceLayerBackend.h"
#include "platform/coreaudio/hal/PropertyListeners.h"

#include <atomic>

namespace hal {

namespace {

// Null until the first call needs a backend or a test installs one.
std::atomic<std::shared_ptr<Backend>> installedBackend;

// Used when no backend is installed: a new DeviceLayerBackend on each call.
std::shared_ptr<Backend> makeDefaultBackend() {
    return std::make_shared<DeviceLayerBackend>();
}

// Each field matches when the two are equal or either one is the wildcard; element 3 against the
// element wildcard matches, 3 against 4 does not.
bool matches(UInt32 a, UInt32 b, UInt32 wildcard) noexcept {
    return a == b || a == wildcard || b == wildcard;
}

} // namespace

// The switch names every enumerator, so "?" comes back only for a value outside the enum, such as
// one cast from an integer.
const char *functionName(Function function) noexcept {
    switch (function) {
    case Function::hasProperty: return "AudioObjectHasProperty";
    case Function::isPropertySettable: return "AudioObjectIsPropertySettable";
    case Function::getPropertyDataSize: return "AudioObjectGetPropertyDataSize";
    case Function::getPropertyData: return "AudioObjectGetPropertyData";
    case Function::setPropertyData: return "AudioObjectSetPropertyData";
    case Function::addPropertyListener: return "AudioObjectAddPropertyListenerBlock";
    case Function::removePropertyListener: return "AudioObjectRemovePropertyListenerBlock";
    case Function::deviceStart: return "AudioDeviceStart";
    case Function::deviceStartAtTime: return "AudioDeviceStartAtTime";
    case Function::deviceStop: return "AudioDeviceStop";
    case Function::deviceGetCurrentTime: return "AudioDeviceGetCurrentTime";
    case Function::deviceGetNearestStartTime: return "AudioDeviceGetNearestStartTime";
    case Function::deviceTranslateTime: return "AudioDeviceTranslateTime";
    case Function::createAggregateDevice: return "AudioHardwareCreateAggregateDevice";
    case Function::destroyAggregateDevice: return "AudioHardwareDestroyAggregateDevice";
    case Function::createProcessTap: return "AudioHardwareCreateProcessTap";
    case Function::destroyProcessTap: return "AudioHardwareDestroyProcessTap";
    }
    return "?";
}

OSStatus Backend::addPropertyListener(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                      const std::shared_ptr<dispatch::DispatchQueue> &queue,
                                      const AudioObjectPropertyListenerBlock &listener) {
    // The check uses the virtual hasObject, so each backend decides which objects take
    // registrations, even though the registrations themselves live in one table shared by all
    // backends.
    if (!hasObject(objectID))
        return kAudioHardwareBadObjectError;
    return listeners::add(objectID, address, queue, listener);
}

OSStatus Backend::removePropertyListener(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                         const std::shared_ptr<dispatch::DispatchQueue> &queue,
                                         const AudioObjectPropertyListenerBlock &listener) {
    // There is no existence check here, so a registration can still be removed after its object
    // has gone.
    return listeners::remove(objectID, address, queue, listener);
}

OSStatus Backend::deviceStart(AudioObjectID, AudioDeviceIOProcID) {
    // Each of these defaults ignores its arguments and leaves any output untouched.
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::deviceStartAtTime(AudioObjectID, AudioDeviceIOProcID, AudioTimeStamp *, UInt32) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::deviceStop(AudioObjectID, AudioDeviceIOProcID) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::deviceGetCurrentTime(AudioObjectID, AudioTimeStamp *) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::deviceGetNearestStartTime(AudioObjectID, AudioTimeStamp *, UInt32) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::deviceTranslateTime(AudioObjectID, const AudioTimeStamp &, AudioTimeStamp *) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::createAggregateDevice(CFDictionaryRef, AudioObjectID *) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::destroyAggregateDevice(AudioObjectID) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::createProcessTap(const CATapDescription *, AudioObjectID *) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Backend::destroyProcessTap(AudioObjectID) {
    return kAudioHardwareUnsupportedOperationError;
}

void setBackend(std::shared_ptr<Backend> backend) {
    // The table is cleared only after the new backend is stored.
    installedBackend.store(backend ? std::move(backend) : makeDefaultBackend());
    listeners::removeAll();
}

std::shared_ptr<Backend> backend() {
    // The fast path is one atomic load once a backend exists.
    std::shared_ptr<Backend> current = installedBackend.load();
    if (current) [[likely]]
        return current;
    std::shared_ptr<Backend> made = makeDefaultBackend();
    // Of two first calls at once, one backend wins and both use it.
    if (installedBackend.compare_exchange_strong(current, made))
        return made;
    return current;
}

void propertiesChanged(AudioObjectID objectID, std::span<const AudioObjectPropertyAddress> addresses) {
    listeners::notify(objectID, addresses);
}

bool addressesMatch(const AudioObjectPropertyAddress &a, const AudioObjectPropertyAddress &b) noexcept {
    // All three fields must match, so a wildcard selector with a concrete scope still rejects a
    // different scope.
    return matches(a.mSelector, b.mSelector, kAudioObjectPropertySelectorWildcard) &&
           matches(a.mScope, b.mScope, kAudioObjectPropertyScopeWildcard) &&
           matches(a.mElement, b.mElement, kAudioObjectPropertyElementWildcard);
}

} // namespace hal
