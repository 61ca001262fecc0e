/*
 * Wraps a Core Audio object id. AudioObject::make reads an object's base class, and where needed
 * its class, to build the matching subclass. The raw property helpers call the
 * AudioObjectGetPropertyData family and turn any status other than kAudioHardwareNoError into a
 * thrown failure through detail::throwFailure. Typed readers such as stringProperty, flagProperty
 * and dictionaryProperty sit on top of getProperty, and the named properties sit on those.
 * Listeners are kept per address in a ListenerState made on first registration; a new listener on
 * an address replaces the old one, and the destructor removes whatever is left.
 */
#include "hardware/AudioObject.h"

#include "hardware/AudioBox.h"
#include "hardware/AudioClockDevice.h"
#include "hardware/AudioControl.h"
#include "hardware/AudioDevice.h"
#include "hardware/AudioPlugIn.h"
#include "hardware/AudioProcess.h"
#include "hardware/AudioStream.h"
#include "hardware/AudioSubtap.h"
#include "hardware/AudioSystem.h"
#include "hardware/AudioTap.h"
#include "hardware/ClassReading.h"
#include "hardware/HalvoriaLog.h"
#include "hardware/TypeName.h"
#include "platform/corefoundation/CFBridging.h"

#include <cstring>

namespace halvoria {

namespace detail {

OSStatus readReference(AudioObjectID objectID, const PropertyAddress &property,
                       const std::optional<PropertyQualifier> &qualifier, CFTypeRef *value) {
    // size starts at the pointer's size. The call writes back how many bytes it filled, and the
    // check below compares that count.
    UInt32 size = sizeof *value;
    const OSStatus status = AudioObjectGetPropertyData(objectID, &property.rawValue, qualifierSize(qualifier),
                                                       qualifierData(qualifier), &size, value);
    // A reference written only in part is no reference at all: it is not touched (nor released).
    if (status == kAudioHardwareNoError && size != sizeof *value) {
        *value = nullptr;
        // A success with a short read is reported as an unspecified error, so callers handle it
        // like any other failing status.
        return kAudioHardwareUnspecifiedError;
    }
    return status;
}

namespace {

// Processes, taps and subtaps, which the system knows from 14.2 on, or nothing.
std::shared_ptr<AudioObject> makeProcessOrTap(AudioObjectID objectID, AudioClassID classID) {
    // On systems where knowsProcessesAndTaps is false, these classes give nullptr, and the callers
    // log them as unknown.
    if (!knowsProcessesAndTaps())
        return nullptr;
    switch (classID) {
    case kAudioTapClassID: return construct<AudioTap>(objectID);
    case kAudioSubTapClassID: return construct<AudioSubtap>(objectID);
    case kAudioProcessClassID: return construct<AudioProcess>(objectID);
    default: return nullptr;
    }
}

// The class factory of plain objects: picks by the class alone, asking no other factory.
std::shared_ptr<AudioObject> makeByClass(AudioObjectID objectID) {
    // Only make calls this, after its own checks for the unknown id and the system object.
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    // Reads the class, not the base class. make comes here only when the base class is the plain
    // object class, so only the class can tell the kind.
    const AudioClassID classID = readClass(objectID);
    switch (classID) {
    case kAudioBoxClassID: return construct<AudioBox>(objectID);
    case kAudioClockDeviceClassID: return construct<AudioClockDevice>(objectID);
    case kAudioControlClassID: return construct<AudioControl>(objectID);
    case kAudioDeviceClassID: return construct<AudioDevice>(objectID);
    case kAudioObjectClassID: return construct<AudioObject>(objectID);
    case kAudioPlugInClassID: return construct<AudioPlugIn>(objectID);
    case kAudioStreamClassID: return construct<AudioStream>(objectID);
    default:
        if (auto object = makeProcessOrTap(objectID, classID))
            return object;
        // An unknown class is logged and still yields a plain AudioObject rather than a failure.
        logUnknownClass("Unknown audio object class '%{public}@' for audio object 0x%{public}@", classID, objectID);
        return construct<AudioObject>(objectID);
    }
}

} // namespace

} // namespace detail

AudioObject::AudioObject(detail::ConstructionKey, AudioObjectID objectID) : objectID_(objectID) {}

AudioObject::~AudioObject() {
    // Nobody else reaches the object any more: without a state there is nothing to remove.
    if (ListenerState *state = listenerState_.load(std::memory_order_acquire)) {
        // Must run before the delete, because removeAllPropertyListeners reaches the state through
        // listenerState_, which still points at it.
        removeAllPropertyListeners();
        // The state is owned only through the raw atomic pointer, so it is freed by hand.
        delete state;
    }
}

AudioObject::ListenerState *AudioObject::listenerState(bool make) {
    ListenerState *state = listenerState_.load(std::memory_order_acquire);
    if (state != nullptr || !make)
        return state;
    // A candidate is built, then published only if the slot is still empty. If two threads
    // register at once, both end up with the same state.
    auto made = std::make_unique<ListenerState>();
    // On success, ownership passes to listenerState_ through release. On failure, state now holds
    // the winner's pointer, and made frees the candidate when it goes out of scope.
    if (listenerState_.compare_exchange_strong(state, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return made.release();
    // Another registration made it first.
    return state;
}

std::shared_ptr<AudioObject> AudioObject::make(AudioObjectID objectID) {
    // The id 0 names no object, so it fails with kAudioHardwareBadObjectError instead of being
    // read.
    if (objectID == kAudioObjectUnknown) {
        log().error("kAudioObjectUnknown is not a valid AudioObjectID");
        detail::throwStatus(kAudioHardwareBadObjectError);
    }
    // The system object is the one shared instance, not built anew.
    if (objectID == kAudioObjectSystemObject)
        return AudioSystem::instance();
    // Dispatches on the base class. A plain object base is left to makeByClass, which reads the
    // class itself.
    const AudioClassID baseClass = detail::readBaseClass(objectID);
    switch (baseClass) {
    case kAudioClockDeviceClassID: return detail::construct<AudioClockDevice>(objectID);
    case kAudioBoxClassID: return detail::construct<AudioBox>(objectID);
    case kAudioStreamClassID: return detail::construct<AudioStream>(objectID);
    // The plain control and the level, selector and boolean controls share one path;
    // AudioControl::make gets the base class to choose the subclass.
    case kAudioControlClassID:
    case kAudioLevelControlClassID:
    case kAudioSelectorControlClassID:
    case kAudioBooleanControlClassID: return AudioControl::make(objectID, baseClass);
    // Devices and plug-ins go to factories of their own, which pick the subclass.
    case kAudioDeviceClassID: return AudioDevice::make(objectID);
    case kAudioPlugInClassID: return AudioPlugIn::make(objectID);
    case kAudioObjectClassID: return detail::makeByClass(objectID);
    default:
        if (auto object = detail::makeProcessOrTap(objectID, baseClass))
            return object;
        detail::logUnknownClass("Unknown audio object base class '%{public}@' for audio object 0x%{public}@", baseClass,
                                objectID);
        // An unrecognized base class is logged and still yields a plain AudioObject.
        return detail::construct<AudioObject>(objectID);
    }
}

std::int64_t AudioObject::propertyDataSize(AudioObjectID objectID, const PropertyAddress &property,
                                           const std::optional<PropertyQualifier> &qualifier) {
    UInt32 size = 0;
    const OSStatus status = AudioObjectGetPropertyDataSize(
        objectID, &property.rawValue, detail::qualifierSize(qualifier), detail::qualifierData(qualifier), &size);
    if (status != kAudioHardwareNoError)
        detail::throwFailure(detail::PropertyCall::getPropertyDataSize, objectID, property, status);
    // The UInt32 size is widened to the signed 64-bit type the rest of the model uses for sizes.
    return size;
}

std::int64_t AudioObject::readRawPropertyData(AudioObjectID objectID, const PropertyAddress &property, void *into,
                                              std::int64_t size, const std::optional<PropertyQualifier> &qualifier) {
    NSParameterAssert(size >= 0);
    // byteCount converts the 64-bit size into the UInt32 the interface takes.
    UInt32 ioSize = detail::byteCount(static_cast<std::uint64_t>(size));
    const OSStatus status = AudioObjectGetPropertyData(objectID, &property.rawValue, detail::qualifierSize(qualifier),
                                                       detail::qualifierData(qualifier), &ioSize, into);
    if (status != kAudioHardwareNoError)
        detail::throwFailure(detail::PropertyCall::getPropertyData, objectID, property, status);
    // Returns the count the call wrote back, which can be less than size: asking 16 bytes for an
    // 8-byte value returns 8.
    return ioSize;
}

void AudioObject::writeRawPropertyData(AudioObjectID objectID, const PropertyAddress &property, const void *data,
                                       std::int64_t size, const std::optional<PropertyQualifier> &qualifier) {
    NSParameterAssert(size >= 0);
    const OSStatus status = AudioObjectSetPropertyData(objectID, &property.rawValue, detail::qualifierSize(qualifier),
                                                       detail::qualifierData(qualifier),
                                                       detail::byteCount(static_cast<std::uint64_t>(size)), data);
    // Any failing status is thrown with the object and address, so callers see which property
    // failed.
    if (status != kAudioHardwareNoError)
        detail::throwFailure(detail::PropertyCall::setPropertyData, objectID, property, status);
}

bool AudioObject::hasProperty(const PropertyAddress &property) const noexcept {
    // noexcept: this returns only the interface's answer, turned into a bool.
    return AudioObjectHasProperty(objectID_, &property.rawValue) != 0;
}

bool AudioObject::isPropertySettable(const PropertyAddress &property) const {
    Boolean settable = false;
    const OSStatus status = AudioObjectIsPropertySettable(objectID_, &property.rawValue, &settable);
    if (status != kAudioHardwareNoError)
        detail::throwFailure(detail::PropertyCall::isPropertySettable, objectID_, property, status);
    // Any non-zero Boolean counts as settable.
    return settable != 0;
}

void AudioObject::whenPropertyChanges(const PropertyAddress &property,
                                      const std::shared_ptr<dispatch::DispatchQueue> &queue, PropertyListener perform) {
    // Only a non-empty perform may create the state. Clearing an address when nothing was ever
    // registered returns at once.
    ListenerState *state = listenerState(static_cast<bool>(perform));
    if (state == nullptr)
        return;
    // registration keeps each replacement whole. The listeners lock is held only around map edits,
    // so the Core Audio calls run outside it.
    std::lock_guard registration(state->registration);
    // Any listener already on this address is taken out of the map before it is removed from the
    // object.
    std::optional<Listener> previous = state->listeners.withLock([&](auto &listeners) -> std::optional<Listener> {
        auto entry = listeners.extract(property);
        if (entry.empty())
            return std::nullopt;
        return std::move(entry.mapped());
    });
    if (previous) {
        const OSStatus status =
            AudioObjectRemovePropertyListenerBlock(objectID_, &property.rawValue, previous->queue, previous->block);
        if (status != kAudioHardwareNoError)
            detail::throwFailure(detail::PropertyCall::removePropertyListenerBlock, objectID_, property, status);
    }
    // An empty perform only clears the address.
    if (!perform)
        return;
    // The block is kept in the map so the same block can be given back to
    // AudioObjectRemovePropertyListenerBlock later.
    auto block = std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress *)>>(
        [perform = std::move(perform)](UInt32 count, const AudioObjectPropertyAddress *addresses) {
            // Copies the addresses into PropertyAddress values before calling perform: count 2
            // gives a vector of two.
            std::vector<PropertyAddress> changed;
            changed.reserve(count);
            for (UInt32 i = 0; i < count; ++i)
                changed.emplace_back(addresses[i]);
            perform(changed);
        });
    const OSStatus status = AudioObjectAddPropertyListenerBlock(objectID_, &property.rawValue, queue, block);
    if (status != kAudioHardwareNoError)
        detail::throwFailure(detail::PropertyCall::addPropertyListenerBlock, objectID_, property, status);
    // Recorded only after the add succeeds. If the add throws, the map holds no listener for the
    // address.
    state->listeners.withLock([&](auto &listeners) {
        listeners.insert_or_assign(property, Listener{std::move(block), queue});
    });
}

void AudioObject::removeAllPropertyListeners() noexcept {
    // Passes false, so no state is created just to find it empty.
    ListenerState *state = listenerState(false);
    if (state == nullptr)
        return;
    std::lock_guard registration(state->registration);
    // The listeners are released after the lock: what they hold may do anything when it goes.
    std::unordered_map<PropertyAddress, Listener> removed;
    // Each failed removal is logged, not thrown, because the method is noexcept and runs from the
    // destructor.
    state->listeners.withLock([&](auto &listeners) {
        for (const auto &[property, listener] : listeners) {
            const OSStatus status =
                AudioObjectRemovePropertyListenerBlock(objectID_, &property.rawValue, listener.queue, listener.block);
            if (status != kAudioHardwareNoError)
                detail::logFailure(detail::PropertyCall::removePropertyListenerBlock, objectID_, property, status);
        }
        // swap empties the map and moves the entries into removed. removed is destroyed when the
        // method returns, before the registration lock declared above it is released.
        removed.swap(listeners);
    });
}

std::string AudioObject::stringProperty(const PropertyAddress &property) const {
    // getProperty returns an owning reference; its get() is only borrowed for the conversion.
    return corefoundation::toString(getProperty<CFStringRef>(property).get());
}

bool AudioObject::flagProperty(const PropertyAddress &property) const {
    // Any non-zero value reads as true, not just 1.
    return getProperty<UInt32>(property) != 0;
}

void AudioObject::setFlagProperty(const PropertyAddress &property, bool value) const {
    // true is written as the UInt32 1 and false as 0.
    setProperty(property, UInt32{value ? 1U : 0U});
}

std::string AudioObject::stringPropertyOrEmpty(const PropertyAddress &property) const {
    CFTypeRef value = nullptr;
    if (const OSStatus status = detail::readReference(objectID_, property, std::nullopt, &value);
        status != kAudioHardwareNoError)
        detail::throwFailure(detail::PropertyCall::getPropertyData, objectID_, property, status);
    // A null reference read without error gives an empty string.
    if (value == nullptr)
        return {};
    // adoptReference takes over the reference, so it is released once the string has been
    // converted.
    return corefoundation::toString(detail::adoptReference<CFStringRef>(objectID_, property, value).get());
}

std::vector<std::string> AudioObject::stringsProperty(const PropertyAddress &property) const {
    auto strings = corefoundation::toStrings(getProperty<CFArrayRef>(property).get());
    // A conversion that gives no result is reported as a getPropertyData failure with
    // kAudioHardwareUnspecifiedError.
    if (!strings)
        detail::throwFailure(detail::PropertyCall::getPropertyData, objectID_, property,
                             kAudioHardwareUnspecifiedError);
    return std::move(*strings);
}

foundation::Dictionary AudioObject::dictionaryProperty(const PropertyAddress &property) const {
    const auto value = corefoundation::toValue(getProperty<CFDictionaryRef>(property).get());
    // Both a failed conversion and a value that is not a dictionary count as a failure.
    if (!value || value->asDictionary() == nullptr)
        detail::throwFailure(detail::PropertyCall::getPropertyData, objectID_, property,
                             kAudioHardwareUnspecifiedError);
    return *value->asDictionary();
}

std::optional<AudioObjectID> AudioObject::objectIDForString(AudioObjectPropertySelector selector,
                                                            std::string_view string) const {
    // Released when the read returns or throws.
    const auto bridged = corefoundation::bridge(string);
    const CFStringRef reference = bridged.get();
    // The qualifier carries the address of the CFStringRef variable, so bridged must outlive the
    // read.
    const auto objectID = getProperty<AudioObjectID>(PropertyAddress(selector), PropertyQualifier(&reference));
    // 0 means no object answers to the string and becomes nullopt.
    if (objectID == kAudioObjectUnknown)
        return std::nullopt;
    return objectID;
}

std::string AudioObject::creator() const {
    return stringProperty(PropertyAddress(kAudioObjectPropertyCreator));
}

AudioClassID AudioObject::baseClass() const {
    return getProperty<AudioClassID>(PropertyAddress(kAudioObjectPropertyBaseClass));
}

AudioClassID AudioObject::classID() const {
    return getProperty<AudioClassID>(PropertyAddress(kAudioObjectPropertyClass));
}

std::shared_ptr<AudioObject> AudioObject::owner() const {
    const auto owner = getProperty<AudioObjectID>(PropertyAddress(kAudioObjectPropertyOwner));
    // A missing owner reads as 0 and gives nullptr, rather than the throw make raises for 0.
    if (owner == kAudioObjectUnknown)
        return nullptr;
    return make(owner);
}

std::string AudioObject::name() const {
    return stringProperty(PropertyAddress(kAudioObjectPropertyName));
}

std::string AudioObject::modelName() const {
    return stringProperty(PropertyAddress(kAudioObjectPropertyModelName));
}

std::string AudioObject::manufacturer() const {
    return stringProperty(PropertyAddress(kAudioObjectPropertyManufacturer));
}

std::string AudioObject::nameOfElement(PropertyElement element, PropertyScope scope) const {
    // The element and scope come from the caller; only the selector is fixed.
    return stringProperty(PropertyAddress(PropertySelector(kAudioObjectPropertyElementName), scope, element));
}

std::string AudioObject::categoryNameOfElement(PropertyElement element, PropertyScope scope) const {
    return stringProperty(PropertyAddress(PropertySelector(kAudioObjectPropertyElementCategoryName), scope, element));
}

std::string AudioObject::numberNameOfElement(PropertyElement element, PropertyScope scope) const {
    return stringProperty(PropertyAddress(PropertySelector(kAudioObjectPropertyElementNumberName), scope, element));
}

std::vector<std::shared_ptr<AudioObject>>
AudioObject::readOwnedObjects(const std::optional<PropertyQualifier> &qualifier) const {
    // The same read serves both the plain list and the class-filtered list; only the qualifier
    // differs.
    const auto ids =
        getProperty(PropertyAddress(kAudioObjectPropertyOwnedObjects), elementType<AudioObjectID>, qualifier);
    std::vector<std::shared_ptr<AudioObject>> objects;
    objects.reserve(ids.size());
    for (AudioObjectID id : ids) {
        // 0 names no object.
        if (id != kAudioObjectUnknown)
            objects.push_back(make(id));
    }
    return objects;
}

std::vector<std::shared_ptr<AudioObject>> AudioObject::ownedObjects() const {
    return readOwnedObjects(std::nullopt);
}

std::vector<std::shared_ptr<AudioObject>> AudioObject::ownedObjectsOfType(std::span<const AudioClassID> classes) const {
    // The class ids are the qualifier's bytes: two ids give 8 bytes.
    return readOwnedObjects(PropertyQualifier(classes.data(), detail::byteCount(classes.size_bytes())));
}

bool AudioObject::identify() const {
    return flagProperty(PropertyAddress(kAudioObjectPropertyIdentify));
}

void AudioObject::setIdentify(bool identify) const {
    setFlagProperty(PropertyAddress(kAudioObjectPropertyIdentify), identify);
}

std::string AudioObject::serialNumber() const {
    return stringProperty(PropertyAddress(kAudioObjectPropertySerialNumber));
}

std::string AudioObject::firmwareVersion() const {
    return stringProperty(PropertyAddress(kAudioObjectPropertyFirmwareVersion));
}

std::string AudioObject::descriptionHead() const {
    // The prefix comes from the dynamic type, so a device is described as a device even when
    // reached through an AudioObject reference.
    const std::string &prefix = detail::descriptionPrefix(typeid(*this));
    std::string head;
    // Room for what most descriptions add, so that they grow in place.
    head.reserve(prefix.size() + 72);
    head += prefix;
    // Eight characters are enough for a 32-bit id in hexadecimal. writeHexadecimal returns how
    // many it wrote, and only those are appended.
    char digits[8];
    head.append(digits, detail::writeHexadecimal(digits, objectID_));
    return head;
}

std::string AudioObject::debugDescription() const {
    // The plain description is the prefix, the id in hexadecimal and a closing '>'.
    return descriptionHead() + ">";
}

} // namespace halvoria
