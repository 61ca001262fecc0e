#pragma once

#include "platform/corefoundation/CFReference.h"
#include "platform/coreaudio/hal/Backend.h"
#include "platform/dispatch/DispatchTimeInterval.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

namespace hal {

// A hardware interface with no hardware behind it, for tests: objects with the ids, classes and owners a
// test chooses, and properties holding what it stores. The system object (1) always exists.
//
// Every object answers its base class ('bcls'), class ('clas'), owner ('stdv') and owned objects ('ownd':
// the objects it owns, in id order, only those of the class ids in the qualifier when there is one) at
// (global, main), unless a test stores another value there. Other properties are stored at their exact
// address (selector, scope, element): bytes of a fixed size, an array of elements, a Core Foundation value
// (handed out with one reference), or accessors that see the qualifier and the caller's buffer.
//
// A successful write tells the listeners of its address at once, after a delay or never, as the test
// chose for the address. Device start, stop and time calls answer the statuses and time stamps the test
// set (unless it set others, noErr with a requested time unchanged and a zero current or translated time;
// kAudioHardwareBadDeviceError for an unknown object). An aggregate device created here is an 'aagg' object whose
// 'acom' is the description, a tap a 'tcls' object whose 'tdsc' is the description (settable); destroying it removes
// the object.
//
// Safe from any thread. Accessors are called without the backend's lock held, so they may call it.
class VirtualBackend final : public Backend {
public:
    // The class of the system object.
    static constexpr AudioClassID kAudioSystemObjectClassID = FourCC("asys");

    enum class Settable : bool { no, yes };

    struct Accessors {
        // Answers the size of the value (for the qualifier); without it the size query answers
        // kAudioHardwareUnsupportedOperationError.
        std::function<OSStatus(std::span<const std::byte> qualifier, UInt32 *outSize)> size;
        // Reads into data (whose size is the caller's room, and which holds what the caller put there, as
        // a translation's record) and sets *written; without it a read answers
        // kAudioHardwareUnsupportedOperationError.
        std::function<OSStatus(std::span<const std::byte> qualifier, std::span<std::byte> data, UInt32 *written)> get;
        // Writes; without it the property cannot be set.
        std::function<OSStatus(std::span<const std::byte> qualifier, std::span<const std::byte> data)> set;
    };

    enum class WriteNotification { immediately, afterDelay, never };

    VirtualBackend();
    ~VirtualBackend() override;

    // Adds (or replaces) an object. Its id must not be 0 or 1.
    void addObject(AudioObjectID objectID, AudioClassID baseClass, AudioClassID classID,
                   AudioObjectID owner = kAudioObjectSystemObject);
    // Removes an object and its properties (not its listeners, which outlive it).
    void removeObject(AudioObjectID objectID);

    void setBytes(AudioObjectID objectID, const AudioObjectPropertyAddress &address, std::vector<std::byte> bytes,
                  Settable settable = Settable::no);
    void setArray(AudioObjectID objectID, const AudioObjectPropertyAddress &address, std::vector<std::byte> bytes,
                  UInt32 elementSize, Settable settable = Settable::no);
    // Keeps a reference of its own to the value, which must not be null.
    void setCFValue(AudioObjectID objectID, const AudioObjectPropertyAddress &address, CFTypeRef value,
                    Settable settable = Settable::no);
    void setAccessors(AudioObjectID objectID, const AudioObjectPropertyAddress &address, Accessors accessors);
    void removeProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address);

    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void setValue(AudioObjectID objectID, const AudioObjectPropertyAddress &address, const T &value,
                  Settable settable = Settable::no) {
        setBytes(objectID, address, bytesOf(std::span(&value, 1)), settable);
    }
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void setArray(AudioObjectID objectID, const AudioObjectPropertyAddress &address, std::span<const T> elements,
                  Settable settable = Settable::no) {
        setArray(objectID, address, bytesOf(elements), sizeof(T), settable);
    }

    // What a property holds now (bytes or array; empty when it holds something else or nothing).
    std::vector<std::byte> bytes(AudioObjectID objectID, const AudioObjectPropertyAddress &address) const;
    // The Core Foundation value a property holds, or null.
    corefoundation::CFReference<CFTypeRef> cfValue(AudioObjectID objectID,
                                                   const AudioObjectPropertyAddress &address) const;
    template <typename T>
    requires std::is_trivially_copyable_v<T> std::optional<T> value(AudioObjectID objectID,
                                                                    const AudioObjectPropertyAddress &address)
    const {
        const std::vector<std::byte> stored = bytes(objectID, address);
        if (stored.size() != sizeof(T))
            return std::nullopt;
        T value;
        std::memcpy(&value, stored.data(), sizeof value);
        return value;
    }

    // Tells the listeners of the object that the addresses changed.
    void notify(AudioObjectID objectID, std::vector<AudioObjectPropertyAddress> addresses);
    // How a successful write of the address tells its listeners (at once unless set otherwise).
    void setWriteNotification(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                              WriteNotification notification,
                              dispatch::DispatchTimeInterval delay = dispatch::DispatchTimeInterval::never());

    // The answer of a device start, stop or time function for the device: its status, and for the time
    // functions the time stamp written out when the status is noErr.
    void setDeviceResult(Function function, AudioObjectID device, OSStatus status, const AudioTimeStamp &time = {});
    // The id of the next aggregate device or tap created (the smallest unused id from there on).
    void setNextCreatedObjectID(AudioObjectID objectID);

    bool hasObject(AudioObjectID objectID) override;
    bool hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) override;
    OSStatus isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                Boolean *outIsSettable) override;
    OSStatus getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                 std::span<const std::byte> qualifier, UInt32 *outDataSize) override;
    OSStatus getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                             std::span<const std::byte> qualifier, UInt32 *ioDataSize, void *outData) override;
    OSStatus setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                             std::span<const std::byte> qualifier, UInt32 dataSize, const void *data) override;
    OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus deviceStartAtTime(AudioObjectID device, AudioDeviceIOProcID procID, AudioTimeStamp *ioRequestedStartTime,
                               UInt32 flags) override;
    OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus deviceGetCurrentTime(AudioObjectID device, AudioTimeStamp *outTime) override;
    OSStatus deviceGetNearestStartTime(AudioObjectID device, AudioTimeStamp *ioRequestedStartTime,
                                       UInt32 flags) override;
    OSStatus deviceTranslateTime(AudioObjectID device, const AudioTimeStamp &inTime, AudioTimeStamp *outTime) override;
    OSStatus createAggregateDevice(CFDictionaryRef description, AudioObjectID *outDeviceID) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createProcessTap(const CATapDescription *description, AudioObjectID *outTapID) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;

private:
    using Key =
        std::tuple<AudioObjectID, AudioObjectPropertySelector, AudioObjectPropertyScope, AudioObjectPropertyElement>;

    struct Object {
        AudioClassID baseClass;
        AudioClassID classID;
        AudioObjectID owner;
    };

    struct Property {
        enum class Kind { bytes, array, object, accessors } kind = Kind::bytes;
        std::vector<std::byte> bytes;
        UInt32 elementSize = 0;
        corefoundation::CFReference<CFTypeRef> object;
        std::shared_ptr<const Accessors> accessors;
        bool settable = false;
    };

    struct Notification {
        WriteNotification kind;
        dispatch::DispatchTimeInterval delay;
    };

    struct DeviceResult {
        OSStatus status;
        AudioTimeStamp time;
    };

    template <typename T>
    static std::vector<std::byte> bytesOf(std::span<const T> elements) {
        const auto bytes = std::as_bytes(elements);
        return std::vector<std::byte>(bytes.begin(), bytes.end());
    }
    static Key keyOf(AudioObjectID objectID, const AudioObjectPropertyAddress &address) noexcept {
        return {objectID, address.mSelector, address.mScope, address.mElement};
    }

    void store(AudioObjectID objectID, const AudioObjectPropertyAddress &address, Property property);
    // The property at the address: a stored one, or one every object answers (made in `derived`); null
    // when there is none. Called with the mutex held.
    const Property *lookUp(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                           std::span<const std::byte> qualifier, Property &derived) const;
    // The property at the address in *property, or the status for an unknown object or property. Called with
    // the mutex held.
    OSStatus find(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                  std::span<const std::byte> qualifier, Property &derived, const Property **property) const;
    std::vector<std::byte> ownedObjects(AudioObjectID owner, std::span<const std::byte> qualifier) const;
    // Moves the object's properties into `removed`, to be released once the mutex is free (an accessor's
    // captures may call back). Called with the mutex held.
    void eraseObject(AudioObjectID objectID, std::map<Key, Property> &removed);
    void announceWrite(AudioObjectID objectID, const AudioObjectPropertyAddress &address);
    // The device's status for the function, and its time stamp in *time when there is one; with none set,
    // noErr and the time left as it is.
    OSStatus deviceCall(Function function, AudioObjectID device, AudioTimeStamp *time);
    AudioObjectID create(AudioClassID baseClass, AudioClassID classID, AudioObjectPropertySelector selector,
                         CFTypeRef description, bool settable);
    OSStatus destroy(AudioObjectID objectID, AudioClassID classID);

    mutable std::mutex mutex_;
    std::map<AudioObjectID, Object> objects_;
    std::map<Key, Property> properties_;
    std::map<Key, Notification> notifications_;
    std::map<std::pair<Function, AudioObjectID>, DeviceResult> deviceResults_;
    AudioObjectID nextCreatedObjectID_ = 0x1000;
};

} // namespace hal
