/*
 * Implements the backend interface in memory: a table of objects (base class, class, owner) and a
 * table of properties keyed by object ID followed by selector, scope and element. A property holds
 * raw bytes, an array of fixed-size elements, a retained CF object, or accessor callbacks. Setup
 * methods fill these tables; the backend calls go through `find` and `lookUp`, which also derive
 * class, owner and owned objects at global scope and main element for any object. One mutex guards
 * all tables, while accessor callbacks, change notices and the release of removed values happen
 * after it is unlocked. Device calls answer configured results, and created aggregate devices and
 * taps get IDs from a counter.
 */
#include "platform/coreaudio/hal/VirtualBackend.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace hal {

namespace {

// The address of a property at global scope and main element.
constexpr AudioObjectPropertyAddress globalMain(AudioObjectPropertySelector selector) noexcept {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

bool isGlobalMain(const AudioObjectPropertyAddress &address) noexcept {
    return address.mScope == kAudioObjectPropertyScopeGlobal && address.mElement == kAudioObjectPropertyElementMain;
}

UInt32 byteCount(const std::vector<std::byte> &bytes) noexcept {
    return static_cast<UInt32>(bytes.size());
}

// memcpy that takes the null pointers of empty buffers.
void copyBytes(void *to, const void *from, std::size_t size) noexcept {
    if (size > 0)
        std::memcpy(to, from, size);
}

} // namespace

// The system object exists from the start, with the generic object class as base class and owner
// 0.
VirtualBackend::VirtualBackend() {
    objects_.emplace(kAudioObjectSystemObject, Object{kAudioObjectClassID, kAudioSystemObjectClassID, 0});
}

VirtualBackend::~VirtualBackend() = default;

void VirtualBackend::addObject(AudioObjectID objectID, AudioClassID baseClass, AudioClassID classID,
                               AudioObjectID owner) {
    // The unknown and system IDs are reserved; an existing object gets its class and owner
    // replaced but keeps its properties.
    NSParameterAssert(objectID != kAudioObjectUnknown && objectID != kAudioObjectSystemObject);
    std::lock_guard lock(mutex_);
    objects_.insert_or_assign(objectID, Object{baseClass, classID, owner});
}

void VirtualBackend::removeObject(AudioObjectID objectID) {
    NSParameterAssert(objectID != kAudioObjectSystemObject);
    // Declared before the lock so that the removed properties are destroyed after the mutex is
    // unlocked, since locals go in reverse order.
    std::map<Key, Property> removed;
    std::lock_guard lock(mutex_);
    eraseObject(objectID, removed);
}

// The caller must hold the mutex. Keys start with the object ID, so its properties sit together
// and the lower bound of the ID with zeros finds the first; objects it owns keep their entries.
void VirtualBackend::eraseObject(AudioObjectID objectID, std::map<Key, Property> &removed) {
    objects_.erase(objectID);
    auto first = properties_.lower_bound(Key{objectID, 0, 0, 0});
    while (first != properties_.end() && std::get<0>(first->first) == objectID)
        removed.insert(properties_.extract(first++));
}

void VirtualBackend::store(AudioObjectID objectID, const AudioObjectPropertyAddress &address, Property property) {
    std::lock_guard lock(mutex_);
    // `operator[]` default-constructs a new entry; the swap moves the old value into `property`.
    std::swap(properties_[keyOf(objectID, address)], property);
    // The previous value leaves with `property`, once the lock is released.
}

void VirtualBackend::setBytes(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                              std::vector<std::byte> bytes, Settable settable) {
    Property property;
    property.kind = Property::Kind::bytes;
    property.bytes = std::move(bytes);
    property.settable = settable == Settable::yes;
    store(objectID, address, std::move(property));
}

void VirtualBackend::setArray(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                              std::vector<std::byte> bytes, UInt32 elementSize, Settable settable) {
    // For example, 12 bytes with an element size of 4 are three elements; 10 bytes would fail the
    // assertion.
    NSParameterAssert(elementSize > 0 && bytes.size() % elementSize == 0);
    Property property;
    property.kind = Property::Kind::array;
    property.bytes = std::move(bytes);
    property.elementSize = elementSize;
    property.settable = settable == Settable::yes;
    store(objectID, address, std::move(property));
}

void VirtualBackend::setCFValue(AudioObjectID objectID, const AudioObjectPropertyAddress &address, CFTypeRef value,
                                Settable settable) {
    NSParameterAssert(value != nullptr);
    Property property;
    property.kind = Property::Kind::object;
    // The property holds its own retained reference to the value.
    property.object = corefoundation::CFReference<CFTypeRef>::retain(value);
    property.settable = settable == Settable::yes;
    store(objectID, address, std::move(property));
}

void VirtualBackend::setAccessors(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                  Accessors accessors) {
    Property property;
    property.kind = Property::Kind::accessors;
    // Settable exactly when a setter is given. The accessors are shared so a call can keep using
    // them after the lock is released, even if the property is replaced meanwhile.
    property.settable = static_cast<bool>(accessors.set);
    property.accessors = std::make_shared<const Accessors>(std::move(accessors));
    store(objectID, address, std::move(property));
}

void VirtualBackend::removeProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    std::map<Key, Property> removed;
    std::lock_guard lock(mutex_);
    if (auto found = properties_.find(keyOf(objectID, address)); found != properties_.end())
        removed.insert(properties_.extract(found));
}

// An absent property answers an empty vector, the same as a stored empty value, and the object's
// existence is not checked.
std::vector<std::byte> VirtualBackend::bytes(AudioObjectID objectID, const AudioObjectPropertyAddress &address) const {
    std::lock_guard lock(mutex_);
    const auto found = properties_.find(keyOf(objectID, address));
    if (found == properties_.end())
        return {};
    return found->second.bytes;
}

// An absent property answers an empty reference.
corefoundation::CFReference<CFTypeRef> VirtualBackend::cfValue(AudioObjectID objectID,
                                                               const AudioObjectPropertyAddress &address) const {
    std::lock_guard lock(mutex_);
    const auto found = properties_.find(keyOf(objectID, address));
    if (found == properties_.end())
        return {};
    return found->second.object;
}

// Sends the addresses through `propertiesChanged` without changing any stored value.
void VirtualBackend::notify(AudioObjectID objectID, std::vector<AudioObjectPropertyAddress> addresses) {
    propertiesChanged(objectID, addresses);
}

void VirtualBackend::setWriteNotification(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                          WriteNotification notification, dispatch::DispatchTimeInterval delay) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier setting for that property.
    notifications_.insert_or_assign(keyOf(objectID, address), Notification{notification, delay});
}

void VirtualBackend::setDeviceResult(Function function, AudioObjectID device, OSStatus status,
                                     const AudioTimeStamp &time) {
    std::lock_guard lock(mutex_);
    // Keyed by function and device; a later setting replaces the earlier one.
    deviceResults_.insert_or_assign({function, device}, DeviceResult{status, time});
}

void VirtualBackend::setNextCreatedObjectID(AudioObjectID objectID) {
    // `create` starts from this ID and moves past any ID already taken.
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    std::lock_guard lock(mutex_);
    nextCreatedObjectID_ = objectID;
}

// A stored property wins over a derived one, so a test can override Class or Owner. Callers must
// hold the mutex and must have checked the object exists, because `objects_.at` throws otherwise.
// A derived value is built in the caller's `derived`, so the returned pointer is valid only while
// that lives.
const VirtualBackend::Property *VirtualBackend::lookUp(AudioObjectID objectID,
                                                       const AudioObjectPropertyAddress &address,
                                                       std::span<const std::byte> qualifier, Property &derived) const {
    if (const auto found = properties_.find(keyOf(objectID, address)); found != properties_.end())
        return &found->second;
    if (!isGlobalMain(address))
        return nullptr;
    const Object &object = objects_.at(objectID);
    const auto classValue = [&](UInt32 value) {
        derived.kind = Property::Kind::bytes;
        derived.bytes.resize(sizeof value);
        std::memcpy(derived.bytes.data(), &value, sizeof value);
        return &derived;
    };
    switch (address.mSelector) {
    case kAudioObjectPropertyBaseClass: return classValue(object.baseClass);
    case kAudioObjectPropertyClass: return classValue(object.classID);
    case kAudioObjectPropertyOwner: return classValue(object.owner);
    // Owned objects depend on the qualifier, so they are computed on every call rather than
    // stored.
    case kAudioObjectPropertyOwnedObjects:
        derived.kind = Property::Kind::array;
        derived.elementSize = sizeof(AudioObjectID);
        derived.bytes = ownedObjects(objectID, qualifier);
        return &derived;
    default: return nullptr;
    }
}

// A missing object is a bad-object error, while a present object without the property is an
// unknown-property error.
OSStatus VirtualBackend::find(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                              std::span<const std::byte> qualifier, Property &derived,
                              const Property **property) const {
    if (!objects_.contains(objectID))
        return kAudioHardwareBadObjectError;
    *property = lookUp(objectID, address, qualifier, derived);
    return *property != nullptr ? kAudioHardwareNoError : kAudioHardwareUnknownPropertyError;
}

std::vector<std::byte> VirtualBackend::ownedObjects(AudioObjectID owner, std::span<const std::byte> qualifier) const {
    // The qualifier is read as class IDs and trailing bytes are dropped: a 10-byte qualifier gives
    // two IDs. An empty qualifier selects every owned object.
    std::vector<AudioClassID> classes(qualifier.size() / sizeof(AudioClassID));
    copyBytes(classes.data(), qualifier.data(), classes.size() * sizeof(AudioClassID));
    const auto wanted = [&](const Object &object) {
        return classes.empty() || std::ranges::find(classes, object.classID) != classes.end() ||
               std::ranges::find(classes, object.baseClass) != classes.end();
    };
    std::vector<AudioObjectID> owned;
    for (const auto &[objectID, object] : objects_) {
        // An object whose owner is its own ID is kept out of its own list.
        if (object.owner == owner && objectID != owner && wanted(object))
            owned.push_back(objectID);
    }
    return bytesOf(std::span<const AudioObjectID>(owned));
}

bool VirtualBackend::hasObject(AudioObjectID objectID) {
    std::lock_guard lock(mutex_);
    return objects_.contains(objectID);
}

bool VirtualBackend::hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    Property derived;
    std::lock_guard lock(mutex_);
    // Checks the object first, since `lookUp` requires it; derived properties are looked up with
    // an empty qualifier.
    return objects_.contains(objectID) && lookUp(objectID, address, {}, derived) != nullptr;
}

OSStatus VirtualBackend::isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                            Boolean *outIsSettable) {
    Property derived;
    std::lock_guard lock(mutex_);
    const Property *property = nullptr;
    if (const OSStatus status = find(objectID, address, {}, derived, &property); status != kAudioHardwareNoError)
        return status;
    *outIsSettable = property->settable;
    return kAudioHardwareNoError;
}

OSStatus VirtualBackend::getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                             std::span<const std::byte> qualifier, UInt32 *outDataSize) {
    Property derived;
    // A unique lock, so it can be released before an accessor is called.
    std::unique_lock lock(mutex_);
    const Property *property = nullptr;
    if (const OSStatus status = find(objectID, address, qualifier, derived, &property); status != kAudioHardwareNoError)
        return status;
    switch (property->kind) {
    case Property::Kind::bytes:
    // An array reports all its elements' bytes; a CF object reports the size of one reference.
    case Property::Kind::array: *outDataSize = byteCount(property->bytes); return kAudioHardwareNoError;
    case Property::Kind::object: *outDataSize = sizeof(CFTypeRef); return kAudioHardwareNoError;
    case Property::Kind::accessors: break;
    }
    // Copied before unlocking so the accessors outlive a concurrent replacement of the property.
    const auto accessors = property->accessors;
    lock.unlock();
    if (!accessors->size)
        return kAudioHardwareUnsupportedOperationError;
    return accessors->size(qualifier, outDataSize);
}

OSStatus VirtualBackend::getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                         std::span<const std::byte> qualifier, UInt32 *ioDataSize, void *outData) {
    Property derived;
    std::unique_lock lock(mutex_);
    const Property *property = nullptr;
    if (const OSStatus status = find(objectID, address, qualifier, derived, &property); status != kAudioHardwareNoError)
        return status;
    switch (property->kind) {
    case Property::Kind::bytes:
        // The room must hold the whole value: 8 stored bytes with room 16 write 8 and report 8,
        // while room 4 fails and writes nothing.
        if (*ioDataSize < property->bytes.size())
            return kAudioHardwareBadPropertySizeError;
        *ioDataSize = byteCount(property->bytes);
        copyBytes(outData, property->bytes.data(), property->bytes.size());
        return kAudioHardwareNoError;
    case Property::Kind::array: {
        // Rounds the room down to whole elements and truncates: 12 bytes of 4-byte elements with
        // room 10 give fitting 8, so two elements are copied and 8 is reported.
        const UInt32 fitting = *ioDataSize / property->elementSize * property->elementSize;
        *ioDataSize = std::min(fitting, byteCount(property->bytes));
        copyBytes(outData, property->bytes.data(), *ioDataSize);
        return kAudioHardwareNoError;
    }
    case Property::Kind::object: {
        if (*ioDataSize < sizeof(CFTypeRef))
            return kAudioHardwareBadPropertySizeError;
        // The caller gets its own retained reference and must release it.
        const CFTypeRef value = CFRetain(property->object.get());
        std::memcpy(outData, &value, sizeof value);
        *ioDataSize = sizeof value;
        return kAudioHardwareNoError;
    }
    case Property::Kind::accessors: break;
    }
    const auto accessors = property->accessors;
    lock.unlock();
    if (!accessors->get)
        return kAudioHardwareUnsupportedOperationError;
    UInt32 written = 0;
    // The getter writes straight into the caller's room and reports how much it wrote.
    const OSStatus status = accessors->get(qualifier, {static_cast<std::byte *>(outData), *ioDataSize}, &written);
    if (status == kAudioHardwareNoError)
        *ioDataSize = std::min(written, *ioDataSize);
    return status;
}

OSStatus VirtualBackend::setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                         std::span<const std::byte> qualifier, UInt32 dataSize, const void *data) {
    const std::span<const std::byte> bytes(static_cast<const std::byte *>(data), dataSize);
    // Declared outside the locked block so the replaced CF object is released after the mutex is
    // unlocked.
    corefoundation::CFReference<CFTypeRef> replaced;
    std::shared_ptr<const Accessors> accessors;
    {
        Property derived;
        std::lock_guard lock(mutex_);
        const Property *existing = nullptr;
        // Run first so a missing object or property keeps its own error ahead of the settable
        // check.
        if (const OSStatus status = find(objectID, address, qualifier, derived, &existing);
            status != kAudioHardwareNoError)
            return status;
        // Only stored properties can be settable: the ones every object answers are not.
        const auto stored = properties_.find(keyOf(objectID, address));
        if (stored == properties_.end() || !stored->second.settable)
            return kAudioHardwareIllegalOperationError;
        Property &property = stored->second;
        switch (property.kind) {
        case Property::Kind::bytes:
            // A value of raw bytes can only be overwritten with the same size.
            if (dataSize != property.bytes.size())
                return kAudioHardwareBadPropertySizeError;
            property.bytes.assign(bytes.begin(), bytes.end());
            break;
        case Property::Kind::array:
            // An array takes any whole number of elements, zero included, so its length may
            // change.
            if (dataSize % property.elementSize != 0)
                return kAudioHardwareBadPropertySizeError;
            property.bytes.assign(bytes.begin(), bytes.end());
            break;
        case Property::Kind::object: {
            if (dataSize != sizeof(CFTypeRef))
                return kAudioHardwareBadPropertySizeError;
            CFTypeRef value;
            std::memcpy(&value, data, sizeof value);
            // A null CF value is refused and the stored one is kept.
            if (value == nullptr)
                return kAudio_ParamError;
            // The new value is retained and stored; the old one moves into `replaced`.
            replaced = std::exchange(property.object, corefoundation::CFReference<CFTypeRef>::retain(value));
            break;
        }
        // An accessor property is settable only when it has a setter, so `set` exists here; it is
        // called once the lock is released.
        case Property::Kind::accessors: accessors = property.accessors; break;
        }
    }
    if (accessors) {
        // A failing setter's status is returned and no change is announced.
        if (const OSStatus status = accessors->set(qualifier, bytes); status != kAudioHardwareNoError)
            return status;
    }
    // Reached only after a stored value was replaced or a setter succeeded.
    announceWrite(objectID, address);
    return kAudioHardwareNoError;
}

void VirtualBackend::announceWrite(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    // Without a setting for the property, a write is announced at once.
    Notification notification{WriteNotification::immediately, dispatch::DispatchTimeInterval::never()};
    {
        std::lock_guard lock(mutex_);
        if (const auto found = notifications_.find(keyOf(objectID, address)); found != notifications_.end())
            notification = found->second;
    }
    switch (notification.kind) {
    case WriteNotification::immediately: propertiesChanged(objectID, {&address, 1}); break;
    case WriteNotification::afterDelay:
        // The delayed notice captures only the ID and address, not this backend, and runs on the
        // global queue.
        dispatch::DispatchQueue::global()->asyncAfter(dispatch::DispatchTime::now() + notification.delay,
                                                      [objectID, address] {
                                                          propertiesChanged(objectID, {&address, 1});
                                                      });
        break;
    case WriteNotification::never: break;
    }
}

// An unknown device fails, a device without a configured result succeeds and leaves `time`
// untouched, and a configured time is copied only when its status is success.
OSStatus VirtualBackend::deviceCall(Function function, AudioObjectID device, AudioTimeStamp *time) {
    std::lock_guard lock(mutex_);
    if (!objects_.contains(device))
        return kAudioHardwareBadDeviceError;
    const auto found = deviceResults_.find({function, device});
    if (found == deviceResults_.end())
        return kAudioHardwareNoError;
    if (found->second.status == kAudioHardwareNoError && time != nullptr)
        *time = found->second.time;
    return found->second.status;
}

OSStatus VirtualBackend::deviceStart(AudioObjectID device, AudioDeviceIOProcID) {
    return deviceCall(Function::deviceStart, device, nullptr);
}

OSStatus VirtualBackend::deviceStartAtTime(AudioObjectID device, AudioDeviceIOProcID,
                                           AudioTimeStamp *ioRequestedStartTime, UInt32) {
    return deviceCall(Function::deviceStartAtTime, device, ioRequestedStartTime);
}

OSStatus VirtualBackend::deviceStop(AudioObjectID device, AudioDeviceIOProcID) {
    return deviceCall(Function::deviceStop, device, nullptr);
}

// Zeroed first, so an unconfigured call answers an all-zero time stamp.
OSStatus VirtualBackend::deviceGetCurrentTime(AudioObjectID device, AudioTimeStamp *outTime) {
    *outTime = {};
    return deviceCall(Function::deviceGetCurrentTime, device, outTime);
}

OSStatus VirtualBackend::deviceGetNearestStartTime(AudioObjectID device, AudioTimeStamp *ioRequestedStartTime, UInt32) {
    return deviceCall(Function::deviceGetNearestStartTime, device, ioRequestedStartTime);
}

OSStatus VirtualBackend::deviceTranslateTime(AudioObjectID device, const AudioTimeStamp &, AudioTimeStamp *outTime) {
    *outTime = {};
    return deviceCall(Function::deviceTranslateTime, device, outTime);
}

// Picks the first free ID from the counter: with the counter at 100 and objects 100 and 101
// present, the new object is 102 and the counter becomes 103. The new object is owned by the
// system object and its description is retained under the given selector.
AudioObjectID VirtualBackend::create(AudioClassID baseClass, AudioClassID classID, AudioObjectPropertySelector selector,
                                     CFTypeRef description, bool settable) {
    std::lock_guard lock(mutex_);
    AudioObjectID objectID = nextCreatedObjectID_;
    while (objects_.contains(objectID))
        ++objectID;
    objects_.emplace(objectID, Object{baseClass, classID, kAudioObjectSystemObject});
    Property property;
    property.kind = Property::Kind::object;
    property.object = corefoundation::CFReference<CFTypeRef>::retain(description);
    property.settable = settable;
    properties_.insert_or_assign(keyOf(objectID, globalMain(selector)), std::move(property));
    nextCreatedObjectID_ = objectID + 1;
    return objectID;
}

// The class must match, so destroying a tap ID as an aggregate device fails with a bad-object
// error.
OSStatus VirtualBackend::destroy(AudioObjectID objectID, AudioClassID classID) {
    std::map<Key, Property> removed;
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(objectID);
    if (found == objects_.end() || found->second.classID != classID)
        return kAudioHardwareBadObjectError;
    eraseObject(objectID, removed);
    return kAudioHardwareNoError;
}

// An aggregate device's composition is stored as not settable, while a tap's description is
// settable; creation always succeeds.
OSStatus VirtualBackend::createAggregateDevice(CFDictionaryRef description, AudioObjectID *outDeviceID) {
    *outDeviceID = create(kAudioDeviceClassID, kAudioAggregateDeviceClassID, kAudioAggregateDevicePropertyComposition,
                          description, false);
    return kAudioHardwareNoError;
}

OSStatus VirtualBackend::destroyAggregateDevice(AudioObjectID device) {
    return destroy(device, kAudioAggregateDeviceClassID);
}

OSStatus VirtualBackend::createProcessTap(const CATapDescription *description, AudioObjectID *outTapID) {
    *outTapID = create(kAudioObjectClassID, kAudioTapClassID, kAudioTapPropertyDescription, description, true);
    return kAudioHardwareNoError;
}

OSStatus VirtualBackend::destroyProcessTap(AudioObjectID tap) {
    return destroy(tap, kAudioTapClassID);
}

} // namespace hal
