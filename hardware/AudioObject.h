#pragma once

#include "hardware/AudioHardwareError.h"
#include "hardware/AudioObjectSelector.h"
#include "hardware/ObjectAllocator.h"
#include "hardware/PropertyAddress.h"
#include "hardware/PropertyFailure.h"
#include "hardware/PropertyQualifier.h"
#include "hardware/UnfairLock.h"
#include "platform/corefoundation/CFReference.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace halvoria {

namespace detail {

// Objects are made only by the factories (AudioObject::make and the factories of the subclasses).
class ConstructionKey {
    constexpr ConstructionKey() noexcept = default;
    template <typename T>
    friend std::shared_ptr<T> construct(AudioObjectID objectID);
};

// One allocation for the object and its counts, from the memory that hardware objects recycle.
template <typename T>
std::shared_ptr<T> construct(AudioObjectID objectID) {
    return std::allocate_shared<T>(ObjectAllocator<T>(), ConstructionKey(), objectID);
}

// A new T on each id of a list, in order, leaving out 0, which names no object.
template <typename T>
std::vector<std::shared_ptr<T>> constructEach(const std::vector<AudioObjectID> &ids) {
    std::vector<std::shared_ptr<T>> objects;
    objects.reserve(ids.size());
    for (AudioObjectID id : ids) {
        if (id != kAudioObjectUnknown)
            objects.push_back(construct<T>(id));
    }
    return objects;
}

template <typename T>
struct IsSpan : std::false_type {};
template <typename T, std::size_t N>
struct IsSpan<std::span<T, N>> : std::true_type {};

// A value read or written by its bytes: a number or a structure such as AudioValueRange.
template <typename T>
concept PropertyValue = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !IsSpan<T>::value;

// A byte count handed to the hardware interface, which takes 32 bits; anything else is a programming error.
inline UInt32 byteCount(std::uint64_t count) {
    NSParameterAssert(count <= std::numeric_limits<UInt32>::max());
    return static_cast<UInt32>(count);
}

inline UInt32 qualifierSize(const std::optional<PropertyQualifier> &qualifier) noexcept {
    return qualifier ? qualifier->size : 0;
}

inline const void *qualifierData(const std::optional<PropertyQualifier> &qualifier) noexcept {
    return qualifier ? qualifier->value : nullptr;
}

// Reads a Core Foundation value into *value: the reference the interface wrote (handed out with one
// reference), or, on failure, the status.
OSStatus readReference(AudioObjectID objectID, const PropertyAddress &property,
                       const std::optional<PropertyQualifier> &qualifier, CFTypeRef *value);

// The reference as a T; a null reference or one of another type is no value of T: the read fails with
// kAudioHardwareUnspecifiedError (and the reference is released).
template <corefoundation::CFReferenceType T>
corefoundation::CFReference<T> adoptReference(AudioObjectID objectID, const PropertyAddress &property,
                                              CFTypeRef value) {
    auto owned = corefoundation::CFReference<CFTypeRef>::adopt(value);
    T typed;
    if constexpr (std::is_same_v<T, CFTypeRef>)
        typed = value;
    else
        typed = corefoundation::dynamicCast<T>(value);
    if (typed == nullptr)
        throwFailure(PropertyCall::getPropertyData, objectID, property, kAudioHardwareUnspecifiedError);
    (void)owned.transfer();
    return corefoundation::CFReference<T>::adopt(typed);
}

} // namespace detail

// The element type of an array read: getPropertyData(id, property, elementType<UInt32>).
template <typename T>
struct ElementType {};
template <typename T>
inline constexpr ElementType<T> elementType{};

// The value a translation takes and the type it answers: getPropertyData(id, property, translatingValue(x),
// toType<UInt32>).
template <typename T>
struct TranslatingValue {
    T value;
};
template <typename T>
TranslatingValue<T> translatingValue(T value) {
    return {value};
}
template <typename U>
struct ToType {};
template <typename U>
inline constexpr ToType<U> toType{};

// Told the addresses that changed (empty when the interface names none).
using PropertyListener = std::function<void(const std::vector<PropertyAddress> &)>;

// One object of the hardware interface (the system, a device, a stream, a control, ...), known only by its
// id and read afresh on every request: nothing is cached. Every failing call of the interface is logged
// and thrown as an AudioHardwareError. Objects are made by AudioObject::make (or the factories of the
// subclasses) and held by std::shared_ptr; two objects with one id are equal.
class AudioObject {
public:
    // The selectors every object has.
    struct Selector {
        static constexpr AudioObjectSelector<AudioObject> wildcard{kAudioObjectPropertySelectorWildcard};
        static constexpr AudioObjectSelector<AudioObject> creator{kAudioObjectPropertyCreator};
        static constexpr AudioObjectSelector<AudioObject> baseClass{kAudioObjectPropertyBaseClass};
        static constexpr AudioObjectSelector<AudioObject> classID{kAudioObjectPropertyClass};
        static constexpr AudioObjectSelector<AudioObject> owner{kAudioObjectPropertyOwner};
        static constexpr AudioObjectSelector<AudioObject> name{kAudioObjectPropertyName};
        static constexpr AudioObjectSelector<AudioObject> modelName{kAudioObjectPropertyModelName};
        static constexpr AudioObjectSelector<AudioObject> manufacturer{kAudioObjectPropertyManufacturer};
        static constexpr AudioObjectSelector<AudioObject> elementName{kAudioObjectPropertyElementName};
        static constexpr AudioObjectSelector<AudioObject> elementCategoryName{kAudioObjectPropertyElementCategoryName};
        static constexpr AudioObjectSelector<AudioObject> elementNumberName{kAudioObjectPropertyElementNumberName};
        static constexpr AudioObjectSelector<AudioObject> ownedObjects{kAudioObjectPropertyOwnedObjects};
        static constexpr AudioObjectSelector<AudioObject> identify{kAudioObjectPropertyIdentify};
        static constexpr AudioObjectSelector<AudioObject> serialNumber{kAudioObjectPropertySerialNumber};
        static constexpr AudioObjectSelector<AudioObject> firmwareVersion{kAudioObjectPropertyFirmwareVersion};
    };

    AudioObject(detail::ConstructionKey, AudioObjectID objectID);
    // Removes every listener still registered through this object.
    virtual ~AudioObject();
    AudioObject(const AudioObject &) = delete;
    AudioObject &operator=(const AudioObject &) = delete;

    AudioObjectID objectID() const noexcept { return objectID_; }

    // The object of the most specific class known for the id: the shared system object for 1, otherwise a
    // new object of the class its base class and class say. The id 0 names no object: an error with
    // status kAudioHardwareBadObjectError and no description.
    static std::shared_ptr<AudioObject> make(AudioObjectID objectID);

    // Property access by id. Each call asks the interface; a failing call is logged and thrown.

    // The property's size in bytes now.
    static std::int64_t propertyDataSize(AudioObjectID objectID, const PropertyAddress &property,
                                         const std::optional<PropertyQualifier> &qualifier = std::nullopt);
    // Reads into `size` bytes at `into`; answers the number of bytes the interface wrote.
    static std::int64_t readRawPropertyData(AudioObjectID objectID, const PropertyAddress &property, void *into,
                                            std::int64_t size,
                                            const std::optional<PropertyQualifier> &qualifier = std::nullopt);
    static void writeRawPropertyData(AudioObjectID objectID, const PropertyAddress &property, const void *data,
                                     std::int64_t size,
                                     const std::optional<PropertyQualifier> &qualifier = std::nullopt);

    // One number or structure. Bytes the interface leaves unwritten keep the initial value.
    template <detail::PropertyValue T>
    static T getPropertyData(AudioObjectID objectID, const PropertyAddress &property,
                             const std::optional<PropertyQualifier> &qualifier = std::nullopt, T initialValue = T()) {
        T value = initialValue;
        UInt32 size = sizeof value;
        const OSStatus status =
            AudioObjectGetPropertyData(objectID, &property.rawValue, detail::qualifierSize(qualifier),
                                       detail::qualifierData(qualifier), &size, &value);
        if (status != kAudioHardwareNoError)
            detail::throwFailure(detail::PropertyCall::getPropertyData, objectID, property, status);
        return value;
    }

    // One Core Foundation object (a string, an array, ...), owned by the result.
    template <corefoundation::CFReferenceType T>
    static corefoundation::CFReference<T>
    getPropertyData(AudioObjectID objectID, const PropertyAddress &property,
                    const std::optional<PropertyQualifier> &qualifier = std::nullopt) {
        CFTypeRef value = nullptr;
        const OSStatus status = detail::readReference(objectID, property, qualifier, &value);
        if (status != kAudioHardwareNoError)
            detail::throwFailure(detail::PropertyCall::getPropertyData, objectID, property, status);
        return detail::adoptReference<T>(objectID, property, value);
    }

    // A list: as many whole elements as the size query found room for, cut to the whole elements the read
    // then wrote (a list that shrank in between comes back shorter).
    template <detail::PropertyValue T>
    static std::vector<T> getPropertyData(AudioObjectID objectID, const PropertyAddress &property, ElementType<T>,
                                          const std::optional<PropertyQualifier> &qualifier = std::nullopt) {
        const std::int64_t size = propertyDataSize(objectID, property, qualifier);
        std::vector<T> elements(static_cast<std::size_t>(size) / sizeof(T));
        UInt32 ioSize = detail::byteCount(elements.size() * sizeof(T));
        const OSStatus status =
            AudioObjectGetPropertyData(objectID, &property.rawValue, detail::qualifierSize(qualifier),
                                       detail::qualifierData(qualifier), &ioSize, elements.data());
        if (status != kAudioHardwareNoError)
            detail::throwFailure(detail::PropertyCall::getPropertyData, objectID, property, status);
        elements.resize(std::min<std::size_t>(elements.size(), ioSize / sizeof(T)));
        return elements;
    }

    // A translation of a value to a number or structure.
    template <detail::PropertyValue U, detail::PropertyValue T>
    static U getPropertyData(AudioObjectID objectID, const PropertyAddress &property, TranslatingValue<T> input,
                             ToType<U>, const std::optional<PropertyQualifier> &qualifier = std::nullopt) {
        U output{};
        const AudioValueTranslation translation{&input.value, sizeof(T), &output, sizeof(U)};
        getPropertyData<AudioValueTranslation>(objectID, property, qualifier, translation);
        return output;
    }

    // A translation of a value to a Core Foundation object, owned by the result.
    template <corefoundation::CFReferenceType U, detail::PropertyValue T>
    static corefoundation::CFReference<U>
    getPropertyData(AudioObjectID objectID, const PropertyAddress &property, TranslatingValue<T> input, ToType<U>,
                    const std::optional<PropertyQualifier> &qualifier = std::nullopt) {
        CFTypeRef output = nullptr;
        const AudioValueTranslation translation{&input.value, sizeof(T), &output, sizeof output};
        getPropertyData<AudioValueTranslation>(objectID, property, qualifier, translation);
        return detail::adoptReference<U>(objectID, property, output);
    }

    // Writes one value (a number, a structure, or a Core Foundation reference).
    template <typename T>
    requires(std::is_trivially_copyable_v<T> && !detail::IsSpan<T>::value) static void setPropertyData(
        AudioObjectID objectID, const PropertyAddress &property, const T &value,
        const std::optional<PropertyQualifier> &qualifier = std::nullopt) {
        const T copy = value;
        const OSStatus status =
            AudioObjectSetPropertyData(objectID, &property.rawValue, detail::qualifierSize(qualifier),
                                       detail::qualifierData(qualifier), sizeof copy, &copy);
        if (status != kAudioHardwareNoError)
            detail::throwFailure(detail::PropertyCall::setPropertyData, objectID, property, status);
    }

    // Writes a list, with the qualifier given.
    template <typename T, std::size_t N>
    requires std::is_trivially_copyable_v<T>
    static void setPropertyData(AudioObjectID objectID, const PropertyAddress &property, std::span<T, N> elements,
                                const std::optional<PropertyQualifier> &qualifier = std::nullopt) {
        NSParameterAssert(elements.size() <= std::numeric_limits<std::size_t>::max() / sizeof(T));
        const OSStatus status = AudioObjectSetPropertyData(
            objectID, &property.rawValue, detail::qualifierSize(qualifier), detail::qualifierData(qualifier),
            detail::byteCount(elements.size_bytes()), elements.data());
        if (status != kAudioHardwareNoError)
            detail::throwFailure(detail::PropertyCall::setPropertyData, objectID, property, status);
    }

    // The same on this object.

    template <detail::PropertyValue T>
    T getProperty(const PropertyAddress &property, const std::optional<PropertyQualifier> &qualifier = std::nullopt,
                  T initialValue = T()) const {
        return getPropertyData<T>(objectID_, property, qualifier, initialValue);
    }
    template <corefoundation::CFReferenceType T>
    corefoundation::CFReference<T> getProperty(const PropertyAddress &property,
                                               const std::optional<PropertyQualifier> &qualifier = std::nullopt) const {
        return getPropertyData<T>(objectID_, property, qualifier);
    }
    template <detail::PropertyValue T>
    std::vector<T> getProperty(const PropertyAddress &property, ElementType<T> type,
                               const std::optional<PropertyQualifier> &qualifier = std::nullopt) const {
        return getPropertyData(objectID_, property, type, qualifier);
    }
    template <typename U, detail::PropertyValue T>
    auto getProperty(const PropertyAddress &property, TranslatingValue<T> input, ToType<U> type,
                     const std::optional<PropertyQualifier> &qualifier = std::nullopt) const {
        return getPropertyData(objectID_, property, input, type, qualifier);
    }
    template <typename T>
    void setProperty(const PropertyAddress &property, const T &value,
                     const std::optional<PropertyQualifier> &qualifier = std::nullopt) const {
        setPropertyData(objectID_, property, value, qualifier);
    }

    // Whether the object has the property; never fails (an object that is gone has none).
    bool hasProperty(const PropertyAddress &property) const noexcept;
    bool isPropertySettable(const PropertyAddress &property) const;
    bool hasSelector(AudioObjectSelector<AudioObject> selector, PropertyScope scope = PropertyScope::global,
                     PropertyElement element = PropertyElement::main) const noexcept {
        return hasProperty(PropertyAddress(selector.rawValue, scope.rawValue, element.rawValue));
    }
    bool isSelectorSettable(AudioObjectSelector<AudioObject> selector, PropertyScope scope = PropertyScope::global,
                            PropertyElement element = PropertyElement::main) const {
        return isPropertySettable(PropertyAddress(selector.rawValue, scope.rawValue, element.rawValue));
    }

    // Makes `perform` the one listener of the address, called on the queue (or on one of the interface's
    // choosing) with the addresses that changed, replacing an earlier one; without `perform`, removes the
    // listener of the address. The listener stays registered until replaced, removed or this object goes.
    void whenPropertyChanges(const PropertyAddress &property, const std::shared_ptr<dispatch::DispatchQueue> &queue,
                             PropertyListener perform);
    void whenSelectorChanges(AudioObjectSelector<AudioObject> selector, PropertyScope scope, PropertyElement element,
                             const std::shared_ptr<dispatch::DispatchQueue> &queue, PropertyListener perform) {
        whenPropertyChanges(PropertyAddress(selector.rawValue, scope.rawValue, element.rawValue), queue,
                            std::move(perform));
    }

    // The properties every object has.

    // The bundle id of the plug-in that made the object.
    std::string creator() const;
    AudioClassID baseClass() const;
    AudioClassID classID() const;
    // The owner, or null for none.
    std::shared_ptr<AudioObject> owner() const;
    std::string name() const;
    std::string modelName() const;
    std::string manufacturer() const;
    std::string nameOfElement(PropertyElement element, PropertyScope scope) const;
    std::string categoryNameOfElement(PropertyElement element, PropertyScope scope) const;
    std::string numberNameOfElement(PropertyElement element, PropertyScope scope) const;
    std::vector<std::shared_ptr<AudioObject>> ownedObjects() const;
    // The owned objects of the classes (a class id matches an object's class or base class).
    std::vector<std::shared_ptr<AudioObject>> ownedObjectsOfType(std::span<const AudioClassID> classes) const;
    bool identify() const;
    void setIdentify(bool identify) const;
    std::string serialNumber() const;
    std::string firmwareVersion() const;

    // "<AudioObject: 0x4f>": the class's name and the id; subclasses tell more.
    virtual std::string debugDescription() const;

    std::size_t hash() const noexcept { return std::hash<AudioObjectID>()(objectID_); }
    friend bool operator==(const AudioObject &a, const AudioObject &b) noexcept { return a.objectID_ == b.objectID_; }

protected:
    // Removes every listener registered through this object from the interface (a failed removal is only
    // logged) and empties the table: on destruction, and when an operation destroys the system object.
    void removeAllPropertyListeners() noexcept;

    // The kinds of property that most operations are: a string, and a flag read as a UInt32 that is true
    // when not 0 and written as 1 or 0.
    std::string stringProperty(const PropertyAddress &property) const;
    bool flagProperty(const PropertyAddress &property) const;
    void setFlagProperty(const PropertyAddress &property, bool value) const;
    // A string where the interface may answer none, which reads as the empty string.
    std::string stringPropertyOrEmpty(const PropertyAddress &property) const;
    // An array of strings, and a dictionary of values. A reply that is none, of another type or (for the
    // dictionary) holds an object without a value form fails the read with kAudioHardwareUnspecifiedError.
    std::vector<std::string> stringsProperty(const PropertyAddress &property) const;
    foundation::Dictionary dictionaryProperty(const PropertyAddress &property) const;
    // The object a string (a UID, a bundle id) names through the translation at (selector, global, main),
    // or none for the id 0 (which is no failure). The string is held for the call only.
    std::optional<AudioObjectID> objectIDForString(AudioObjectPropertySelector selector, std::string_view string) const;

    // How every description begins: "<" + the class's name + ": 0x" + the id in hexadecimal.
    std::string descriptionHead() const;

private:
    struct Listener {
        AudioObjectPropertyListenerBlock block;
        std::shared_ptr<dispatch::DispatchQueue> queue;
    };
    // The listeners, and the mutex held across a whole registration (remove the old listener, add the new,
    // record it) and a removal of all, so that two registrations for one address cannot both reach the
    // interface while the table keeps only one of them.
    struct ListenerState {
        std::mutex registration;
        UnfairLock<std::unordered_map<PropertyAddress, Listener>> listeners;
    };

    std::vector<std::shared_ptr<AudioObject>> readOwnedObjects(const std::optional<PropertyQualifier> &qualifier) const;
    // The listener state, made when `make` asks and there is none yet (by one registration of those that
    // race to make it); null when there is none.
    ListenerState *listenerState(bool make);

    const AudioObjectID objectID_;
    // Made at the first registration: most objects are made for a few reads (lists make them by the dozen)
    // and never listened to, and then are one small allocation.
    std::atomic<ListenerState *> listenerState_ = nullptr;
};

} // namespace halvoria

template <>
struct std::hash<halvoria::AudioObject> {
    std::size_t operator()(const halvoria::AudioObject &object) const noexcept { return object.hash(); }
};
