/*
 * Tests for the in-memory hardware backend, driven through the public hardware calls and the
 * backend's own setters and getters. Objects carry a class, a base class and an owner. A property
 * is a fixed value, an array, a retained CoreFoundation value or a set of accessors, and any of
 * these can be made settable. Writes notify listeners at once, later or never, and device calls
 * return results the test sets beforehand.
 */
#include "platform/corefoundation/CFBridging.h"
#include "tests/platform/coreaudio/HALTestSupport.h"

#include <future>

using test_support::operator==;
using Settable = hal::VirtualBackend::Settable;

namespace {

constexpr AudioObjectID kDevice = 0x20;

class VirtualBackend : public test_support::HALTest {
protected:
    // The base SetUp must run first so the virtual backend is active. Each test then starts with
    // one device at 0x20 and no stored properties.
    void SetUp() override {
        HALTest::SetUp();
        backend->addObject(kDevice, kAudioDeviceClassID, kAudioDeviceClassID);
    }

    // The status of a read into `room` bytes, and the bytes it wrote.
    std::pair<OSStatus, std::vector<std::byte>> read(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                     UInt32 room) {
        std::vector<std::byte> data(room);
        const OSStatus status = AudioObjectGetPropertyData(objectID, &address, 0, nullptr, &room, data.data());
        // `room` comes back as the bytes actually written, so a shorter value shrinks `data`; on
        // failure nothing counts as written.
        data.resize(status == kAudioHardwareNoError ? room : 0);
        return {status, data};
    }

    template <typename T>
    OSStatus write(AudioObjectID objectID, const AudioObjectPropertyAddress &address, const T &value,
                   UInt32 size = sizeof(T)) {
        return AudioObjectSetPropertyData(objectID, &address, 0, nullptr, size, &value);
    }
};

TEST_F(VirtualBackend, ReadsFillTheRoomByTheRulesOfEveryBackend) {
    backend->setValue(kDevice, address("nsrt"), Float64{44100}, Settable::yes);
    const UInt32 ids[] = {3, 4, 5};
    backend->setArray(kDevice, address("dev#"), std::span<const UInt32>(ids));
    struct Case {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        UInt32 room;
        OSStatus status;
        std::size_t written;
    };
    // The 8-byte rate fills any room of at least 8 and fails below it. The 12-byte list gives as
    // many whole ids as fit: 10 bytes hold 2 ids (8 bytes), and 3 bytes hold none yet still
    // succeed.
    const Case cases[] = {
        {kDevice, address("nsrt"), 8, kAudioHardwareNoError, 8},
        {kDevice, address("nsrt"), 16, kAudioHardwareNoError, 8},
        {kDevice, address("nsrt"), 7, kAudioHardwareBadPropertySizeError, 0}, // a fixed value needs it whole
        {kDevice, address("dev#"), 10, kAudioHardwareNoError, 8},             // an array, the whole elements
        {kDevice, address("dev#"), 64, kAudioHardwareNoError, 12},
        {kDevice, address("dev#"), 3, kAudioHardwareNoError, 0},
        {kDevice, address("nsrt", "outp"), 8, kAudioHardwareUnknownPropertyError, 0}, // addresses are exact
        {0x99, address("nsrt"), 8, kAudioHardwareBadObjectError, 0},
    };
    for (const auto &c : cases) {
        const auto [status, data] = read(c.object, c.address, c.room);
        EXPECT_EQ(status, c.status) << c.room;
        EXPECT_EQ(data.size(), c.written) << c.room;
    }
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kDevice, &cases[3].address, 0, nullptr, &size), kAudioHardwareNoError);
    EXPECT_EQ(size, 12U);
    const auto nsrt = address("nsrt");
    EXPECT_TRUE(AudioObjectHasProperty(kDevice, &nsrt));
    EXPECT_FALSE(AudioObjectHasProperty(0x99, &nsrt));
    // cases[6] is the rate in the output scope, which was never stored, so presence checks are as
    // exact as reads.
    EXPECT_FALSE(AudioObjectHasProperty(kDevice, &cases[6].address));
}

TEST_F(VirtualBackend, WritesGiveTheWholeValueOrWholeElements) {
    backend->setValue(kDevice, address("nsrt"), Float64{44100}, Settable::yes);
    backend->setArray(kDevice, address("pref"), std::span<const UInt32>(), Settable::yes);
    backend->setValue(kDevice, address("clas", "outp"), UInt32{1});
    const UInt32 channels[] = {1, 2, 3};
    EXPECT_EQ(write(kDevice, address("nsrt"), Float64{96000}), kAudioHardwareNoError);
    EXPECT_EQ(backend->value<Float64>(kDevice, address("nsrt")), 96000);
    // A fixed value takes only its exact size, so 4 bytes into the 8-byte rate fail.
    EXPECT_EQ(write(kDevice, address("nsrt"), UInt32{1}), kAudioHardwareBadPropertySizeError);
    // The list starts empty and settable. Eight bytes replace it with two ids, while 6 bytes, one
    // and a half ids, are refused.
    EXPECT_EQ(write(kDevice, address("pref"), channels, 8), kAudioHardwareNoError);
    EXPECT_EQ(backend->bytes(kDevice, address("pref")).size(), 8U);
    EXPECT_EQ(write(kDevice, address("pref"), channels, 6), kAudioHardwareBadPropertySizeError);
    // The output-scope class was stored without Settable::yes, and the class that every object
    // answers in the global scope cannot be written either.
    EXPECT_EQ(write(kDevice, address("clas", "outp"), UInt32{2}), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(write(kDevice, address("clas"), UInt32{2}), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(write(kDevice, address("volm"), UInt32{2}), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(write(0x99, address("nsrt"), Float64{1}), kAudioHardwareBadObjectError);

    Boolean settable = false;
    const auto nsrt = address("nsrt"), clas = address("clas"), volm = address("volm");
    EXPECT_EQ(AudioObjectIsPropertySettable(kDevice, &nsrt, &settable), kAudioHardwareNoError);
    EXPECT_TRUE(settable);
    EXPECT_EQ(AudioObjectIsPropertySettable(kDevice, &clas, &settable), kAudioHardwareNoError);
    EXPECT_FALSE(settable);
    // An unknown property fails the settable query itself instead of reporting false.
    EXPECT_EQ(AudioObjectIsPropertySettable(kDevice, &volm, &settable), kAudioHardwareUnknownPropertyError);
}

TEST_F(VirtualBackend, EveryObjectAnswersItsClassesOwnerAndOwnedObjects) {
    // 0x23 belongs to the stream 0x21, not to the device, so it must stay out of the device's
    // owned list.
    backend->addObject(0x21, kAudioStreamClassID, kAudioStreamClassID, kDevice);
    backend->addObject(0x22, kAudioControlClassID, kAudioVolumeControlClassID, kDevice);
    backend->addObject(0x23, kAudioStreamClassID, kAudioStreamClassID, 0x21);
    // Gives 0xFFFFFFFF for any failed read, so a failure cannot pass for a real 0 such as the
    // system object's owner.
    const auto number = [&](AudioObjectID objectID, const char(&selector)[5]) {
        const auto [status, data] = read(objectID, address(selector), 4);
        UInt32 value = 0;
        if (data.size() == 4)
            std::memcpy(&value, data.data(), 4);
        return status == kAudioHardwareNoError ? value : 0xFFFFFFFF;
    };
    EXPECT_EQ(number(0x22, "bcls"), kAudioControlClassID);
    EXPECT_EQ(number(0x22, "clas"), kAudioVolumeControlClassID);
    EXPECT_EQ(number(0x22, "stdv"), kDevice);
    EXPECT_EQ(number(kAudioObjectSystemObject, "clas"), hal::VirtualBackend::kAudioSystemObjectClassID);
    EXPECT_EQ(number(kAudioObjectSystemObject, "stdv"), 0U);

    // Asks for the size first, then reads with the same class list as qualifier. An empty list
    // sends no qualifier bytes.
    const auto owned = [&](std::vector<AudioClassID> classes) {
        const auto ownd = address("ownd");
        const UInt32 qualifierSize = static_cast<UInt32>(classes.size() * 4);
        UInt32 size = 0;
        EXPECT_EQ(AudioObjectGetPropertyDataSize(kDevice, &ownd, qualifierSize, classes.data(), &size), 0);
        std::vector<AudioObjectID> ids(size / 4);
        EXPECT_EQ(AudioObjectGetPropertyData(kDevice, &ownd, qualifierSize, classes.data(), &size, ids.data()), 0);
        return ids;
    };
    // An empty list gives every object the device owns directly, here 0x21 and 0x22. A listed
    // class matches an object's class or its base class, so the control class finds the volume
    // control 0x22.
    EXPECT_EQ(owned({}), (std::vector<AudioObjectID>{0x21, 0x22}));
    EXPECT_EQ(owned({kAudioStreamClassID}), (std::vector<AudioObjectID>{0x21}));
    EXPECT_EQ(owned({kAudioVolumeControlClassID}), (std::vector<AudioObjectID>{0x22})); // the class
    EXPECT_EQ(owned({kAudioControlClassID, kAudioStreamClassID}), (std::vector<AudioObjectID>{0x21, 0x22}));

    // A stored value takes the place of the one every object answers.
    backend->setValue(kDevice, address("clas"), UInt32{FourCC("abcd")});
    EXPECT_EQ(number(kDevice, "clas"), FourCC("abcd"));
    // Removing 0x21 drops it from its owner's list and makes reads of it fail.
    backend->removeObject(0x21);
    EXPECT_EQ(owned({}), (std::vector<AudioObjectID>{0x22}));
    EXPECT_EQ(number(0x21, "clas"), 0xFFFFFFFFU);
}

TEST_F(VirtualBackend, CoreFoundationValuesAreHandedOutWithAReference) {
    const auto name = corefoundation::bridge("Speakers");
    // Storing takes a reference: the bridged string's own reference plus the backend's make 2.
    backend->setCFValue(kDevice, address("lnam", "outp"), name.get(), Settable::yes);
    EXPECT_EQ(CFGetRetainCount(name.get()), 2);
    CFTypeRef value = nullptr;
    UInt32 size = sizeof value;
    const auto lnam = address("lnam", "outp");
    ASSERT_EQ(AudioObjectGetPropertyData(kDevice, &lnam, 0, nullptr, &size, &value), kAudioHardwareNoError);
    EXPECT_EQ(value, name.get());
    // Each read hands out one more reference, which the caller must release.
    EXPECT_EQ(CFGetRetainCount(name.get()), 3);
    CFRelease(value);

    // Four bytes of room are less than a pointer, so the read is refused.
    size = 4;
    EXPECT_EQ(AudioObjectGetPropertyData(kDevice, &lnam, 0, nullptr, &size, &value),
              kAudioHardwareBadPropertySizeError);

    // A write takes a reference to the new value and gives up the old one.
    const auto other = corefoundation::bridge("Headphones");
    const CFStringRef otherRef = other.get();
    EXPECT_EQ(write(kDevice, lnam, otherRef), kAudioHardwareNoError);
    EXPECT_EQ(CFGetRetainCount(name.get()), 1);
    EXPECT_EQ(CFGetRetainCount(other.get()), 2);
    // A null reference is refused, and the stored value stays the one written before.
    EXPECT_EQ(write(kDevice, lnam, static_cast<CFTypeRef>(nullptr)), kAudio_ParamError);
    EXPECT_EQ(backend->cfValue(kDevice, lnam).get(), other.get());
}

TEST_F(VirtualBackend, AccessorsSeeTheQualifierAndTheCallersBuffer) {
    std::vector<std::byte> seenQualifier;
    std::vector<std::byte> written;
    hal::VirtualBackend::Accessors accessors;
    // Answers twice the qualifier's length, so a 4-byte qualifier gives 8.
    accessors.size = [&](std::span<const std::byte> qualifier, UInt32 *size) {
        *size = static_cast<UInt32>(qualifier.size()) * 2;
        return kAudioHardwareNoError;
    };
    accessors.get = [&](std::span<const std::byte> qualifier, std::span<std::byte> data, UInt32 *size) {
        seenQualifier.assign(qualifier.begin(), qualifier.end());
        // Adding one to the byte already there turns 41 into 42. The size it sets, 1, is what the
        // caller gets back in place of the 4 it offered.
        data[0] = std::byte{static_cast<unsigned char>(std::to_integer<unsigned char>(data[0]) + 1)}; // in place
        *size = 1;
        return kAudioHardwareNoError;
    };
    accessors.set = [&](std::span<const std::byte>, std::span<const std::byte> data) {
        written.assign(data.begin(), data.end());
        // The setter decides the size rule itself: two bytes pass, so a UInt16 is accepted and a
        // UInt32 refused.
        return data.size() == 2 ? kAudioHardwareNoError : kAudioHardwareBadPropertySizeError;
    };
    backend->setAccessors(kDevice, address("conv"), accessors);
    const auto conv = address("conv");
    const UInt32 qualifier = 7;
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kDevice, &conv, 4, &qualifier, &size), kAudioHardwareNoError);
    EXPECT_EQ(size, 8U);
    unsigned char byte[4] = {41};
    size = sizeof byte;
    EXPECT_EQ(AudioObjectGetPropertyData(kDevice, &conv, 4, &qualifier, &size, byte), kAudioHardwareNoError);
    EXPECT_EQ(byte[0], 42);
    EXPECT_EQ(size, 1U);
    EXPECT_EQ(seenQualifier.size(), 4U);
    const UInt16 value = 5;
    EXPECT_EQ(write(kDevice, conv, value), kAudioHardwareNoError);
    EXPECT_EQ(written.size(), 2U);
    EXPECT_EQ(write(kDevice, conv, UInt32{5}), kAudioHardwareBadPropertySizeError);

    // Without a size or a setter.
    backend->setAccessors(kDevice, conv, {nullptr, accessors.get, nullptr});
    // With no size accessor the size query is unsupported. With no setter a write is an illegal
    // operation, as for a stored value not made settable.
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kDevice, &conv, 0, nullptr, &size),
              kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(write(kDevice, conv, value), kAudioHardwareIllegalOperationError);
}

TEST_F(VirtualBackend, AWriteTellsItsListenersAtOnceLaterOrNever) {
    for (const auto &stored : {address("nsrt"), address("volm"), address("mute")})
        backend->setValue(kDevice, stored, UInt32{0}, Settable::yes);
    std::vector<std::vector<AudioObjectPropertyAddress>> calls;
    const auto listener = recorder(calls);
    // Wildcard selector, scope and element together hear every property of the device.
    const auto any = address("****", "****", kAudioObjectPropertyElementWildcard);
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kDevice, &any, queue, listener), kAudioHardwareNoError);

    // Marked never, the volume write succeeds without telling anyone, so after drain the one call
    // names only the rate.
    backend->setWriteNotification(kDevice, address("volm"), hal::VirtualBackend::WriteNotification::never);
    EXPECT_EQ(write(kDevice, address("volm"), UInt32{1}), kAudioHardwareNoError);
    EXPECT_EQ(write(kDevice, address("nsrt"), UInt32{1}), kAudioHardwareNoError);
    drain();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0], std::vector<AudioObjectPropertyAddress>{address("nsrt")});

    std::promise<void> told;
    // Fulfils a promise instead of recording, so the test can wait for a notification sent 20 ms
    // late, with 30 seconds as the limit.
    const auto delayed = std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress *)>>(
        [&told](UInt32, const AudioObjectPropertyAddress *) { told.set_value(); });
    const auto mute = address("mute");
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kDevice, &mute, queue, delayed), kAudioHardwareNoError);
    backend->setWriteNotification(kDevice, mute, hal::VirtualBackend::WriteNotification::afterDelay,
                                  dispatch::DispatchTimeInterval::milliseconds(20));
    EXPECT_EQ(write(kDevice, mute, UInt32{1}), kAudioHardwareNoError);
    EXPECT_EQ(told.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Removed while `told` still exists, since the block holds it by reference.
    AudioObjectRemovePropertyListenerBlock(kDevice, &mute, queue, delayed);
}

TEST_F(VirtualBackend, DeviceCallsAnswerWhatTheTestSet) {
    AudioTimeStamp requested{};
    requested.mSampleTime = 512;
    EXPECT_EQ(AudioDeviceStart(kDevice, nullptr), kAudioHardwareNoError);
    // With no result set, device calls succeed, and StartAtTime leaves the requested time as
    // given.
    EXPECT_EQ(AudioDeviceStartAtTime(kDevice, nullptr, &requested, 0), kAudioHardwareNoError);
    EXPECT_EQ(requested.mSampleTime, 512); // unchanged without a set time
    EXPECT_EQ(AudioDeviceStop(0x99, nullptr), kAudioHardwareBadDeviceError);

    AudioTimeStamp now{};
    now.mHostTime = 123456789;
    now.mFlags = kAudioTimeStampHostTimeValid;
    // Each result pairs a status with a timestamp. The failing translation leaves `out` zeroed
    // even though a time was set for it.
    backend->setDeviceResult(hal::Function::deviceGetCurrentTime, kDevice, kAudioHardwareNoError, now);
    backend->setDeviceResult(hal::Function::deviceStop, kDevice, kAudioHardwareIllegalOperationError);
    backend->setDeviceResult(hal::Function::deviceTranslateTime, kDevice, kAudioHardwareNotRunningError, now);
    AudioTimeStamp out{};
    EXPECT_EQ(AudioDeviceGetCurrentTime(kDevice, &out), kAudioHardwareNoError);
    EXPECT_EQ(out.mHostTime, 123456789U);
    EXPECT_EQ(AudioDeviceStop(kDevice, nullptr), kAudioHardwareIllegalOperationError);
    out = {};
    EXPECT_EQ(AudioDeviceTranslateTime(kDevice, &requested, &out), kAudioHardwareNotRunningError);
    EXPECT_EQ(out.mHostTime, 0U);
    EXPECT_EQ(AudioDeviceGetNearestStartTime(kDevice, nullptr, 0), kAudio_ParamError);
}

TEST_F(VirtualBackend, AggregatesAndTapsAreObjectsHoldingTheirDescriptions) {
    // 0x20 is taken by the device, so creation skips to the next free id, 0x21.
    backend->setNextCreatedObjectID(kDevice); // taken: the next free id is used
    const auto description = corefoundation::bridge(foundation::Dictionary{{"uid", "org.lyrafon.aggregate"}});
    AudioObjectID aggregate = 0;
    ASSERT_EQ(AudioHardwareCreateAggregateDevice(description.get(), &aggregate), kAudioHardwareNoError);
    EXPECT_EQ(aggregate, kDevice + 1);
    // The aggregate holds the very dictionary it was created from, readable under acom, and
    // answers the aggregate device class.
    EXPECT_EQ(backend->cfValue(aggregate, address("acom")).get(), description.get());
    const auto [status, classBytes] = read(aggregate, address("clas"), 4);
    EXPECT_EQ(status, kAudioHardwareNoError);
    UInt32 classID;
    std::memcpy(&classID, classBytes.data(), 4);
    EXPECT_EQ(classID, kAudioAggregateDeviceClassID);

    const auto tap = corefoundation::CFReference<const CATapDescription *>::adopt(CATapDescription::create("tap"));
    AudioObjectID tapID = 0;
    // A tap likewise holds its description, under tdsc, and that property is settable.
    ASSERT_EQ(AudioHardwareCreateProcessTap(tap.get(), &tapID), kAudioHardwareNoError);
    EXPECT_EQ(backend->cfValue(tapID, address("tdsc")).get(), tap.get());
    Boolean settable = false;
    const auto tdsc = address("tdsc");
    EXPECT_EQ(AudioObjectIsPropertySettable(tapID, &tdsc, &settable), kAudioHardwareNoError);
    EXPECT_TRUE(settable);

    // Destruction checks the object's kind: the aggregate call refuses a tap, and an aggregate
    // destroyed once is unknown the second time.
    EXPECT_EQ(AudioHardwareDestroyAggregateDevice(tapID), kAudioHardwareBadObjectError);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(tapID), kAudioHardwareNoError);
    EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), kAudioHardwareNoError);
    EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), kAudioHardwareBadObjectError);
    // Counts back at 1 show that destroying gives up the references that creation took.
    EXPECT_EQ(CFGetRetainCount(description.get()), 1);
    EXPECT_EQ(CFGetRetainCount(tap.get()), 1);
    EXPECT_EQ(AudioHardwareCreateAggregateDevice(nullptr, &aggregate), kAudio_ParamError);
}

} // namespace
