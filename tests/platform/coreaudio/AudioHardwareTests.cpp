/*
 * Tests the property listener registrations of the AudioObject interface over a virtual backend
 * holding one device, kDevice, which SetUp adds before any test registers. A registration is an
 * object, an address, a queue and a listener. hal::propertiesChanged hands a batch of changed
 * addresses to each matching registration once, with only the addresses it matches, on that
 * registration's queue. The change helper drains afterwards, so the recorded calls can be read
 * right away. Removal needs the same object, address, queue and listener, and installing a backend
 * drops the registrations.
 */
#include "platform/coreaudio/hal/Backend.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "tests/platform/coreaudio/HALTestSupport.h"

#include <future>
#include <thread>

using test_support::operator==;

namespace {

constexpr AudioObjectID kDevice = 0x20;

class AudioHardware : public test_support::HALTest {
protected:
    void SetUp() override {
        HALTest::SetUp();
        backend->addObject(kDevice, kAudioDeviceClassID, kAudioDeviceClassID);
    }

    OSStatus add(const AudioObjectPropertyAddress &address, const AudioObjectPropertyListenerBlock &listener,
                 AudioObjectID objectID = kDevice) {
        return AudioObjectAddPropertyListenerBlock(objectID, &address, queue, listener);
    }
    OSStatus remove(const AudioObjectPropertyAddress &address, const AudioObjectPropertyListenerBlock &listener,
                    AudioObjectID objectID = kDevice) {
        return AudioObjectRemovePropertyListenerBlock(objectID, &address, queue, listener);
    }
    void change(std::vector<AudioObjectPropertyAddress> addresses, AudioObjectID objectID = kDevice) {
        hal::propertiesChanged(objectID, addresses);
        drain();
    }
};

TEST_F(AudioHardware, EachMatchingRegistrationIsCalledOnceWithTheAddressesItMatches) {
    std::vector<std::vector<AudioObjectPropertyAddress>> volume, anyScope, everything;
    ASSERT_EQ(add(address("volm", "outp", 1), recorder(volume)), kAudioHardwareNoError);
    ASSERT_EQ(add(address("volm", "****", 1), recorder(anyScope)), kAudioHardwareNoError);
    ASSERT_EQ(add(address("****", "****", kAudioObjectPropertyElementWildcard), recorder(everything)),
              kAudioHardwareNoError);

    // Three addresses change. The exact registration matches only the first. The any-scope one
    // matches both addresses at element 1 but not the one at element 2. The full wildcard takes
    // all three in a single call.
    change({address("volm", "outp", 1), address("volm", "inpt", 1), address("volm", "outp", 2)});
    EXPECT_EQ(volume, (std::vector<std::vector<AudioObjectPropertyAddress>>{{address("volm", "outp", 1)}}));
    EXPECT_EQ(anyScope, (std::vector<std::vector<AudioObjectPropertyAddress>>{
                            {address("volm", "outp", 1), address("volm", "inpt", 1)}}));
    ASSERT_EQ(everything.size(), 1U);
    EXPECT_EQ(everything[0].size(), 3U);

    // A mute change reaches only the full wildcard, and a change on object 0x21 reaches none,
    // since every registration here is on kDevice.
    change({address("mute", "outp", 1)});
    change({address("volm", "outp", 1)}, 0x21); // another object's change
    EXPECT_EQ(volume.size(), 1U);
    EXPECT_EQ(anyScope.size(), 1U);
    EXPECT_EQ(everything.size(), 2U);
}

TEST_F(AudioHardware, ARegistrationNeedsAKnownObjectAndIsRemovedByItsListenerAndQueue) {
    std::vector<std::vector<AudioObjectPropertyAddress>> calls;
    const auto listener = recorder(calls);
    const auto nsrt = address("nsrt");
    // 0x99 is not an object of the backend.
    EXPECT_EQ(add(nsrt, listener, 0x99), kAudioHardwareBadObjectError);
    EXPECT_EQ(add(nsrt, listener), kAudioHardwareNoError); // the property need not exist

    // Another listener, another queue or another address removes nothing.
    EXPECT_EQ(remove(nsrt, recorder(calls)), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(kDevice, &nsrt, nullptr, listener),
              kAudioHardwareIllegalOperationError);
    const auto anyScope = address("nsrt", "****");
    EXPECT_EQ(remove(anyScope, listener), kAudioHardwareIllegalOperationError);

    // Registrations outlive their object.
    backend->removeObject(kDevice);
    change({nsrt});
    EXPECT_EQ(calls.size(), 1U);
    EXPECT_EQ(remove(nsrt, listener), kAudioHardwareNoError);
    EXPECT_EQ(remove(nsrt, listener), kAudioHardwareIllegalOperationError);
    change({nsrt});
    EXPECT_EQ(calls.size(), 1U);
}

TEST_F(AudioHardware, ACallThatBeginsAfterTheRemovalReturnedCallsNothing) {
    std::vector<std::vector<AudioObjectPropertyAddress>> calls;
    const auto listener = recorder(calls);
    const auto nsrt = address("nsrt");
    ASSERT_EQ(add(nsrt, listener), kAudioHardwareNoError);
    auto release = dispatch::DispatchSemaphore::create(0);
    // Blocks the queue, so the delivery from propertiesChanged is queued but has not run when the
    // removal returns. Once released, the delivery finds the registration gone, which shows the
    // match is made when the delivery runs.
    queue->async([release] { release->wait(); });
    hal::propertiesChanged(kDevice, std::vector{nsrt});
    EXPECT_EQ(remove(nsrt, listener), kAudioHardwareNoError);
    release->signal();
    drain();
    EXPECT_TRUE(calls.empty());
}

TEST_F(AudioHardware, ListenersWithoutAQueueRunOnTheInterfacesOwnQueue) {
    const auto testThread = std::this_thread::get_id();
    std::promise<bool> calledElsewhere;
    // The listener writes to a promise in this stack frame, so it is removed before the test
    // returns.
    const auto listener = std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress *)>>(
        [&](UInt32, const AudioObjectPropertyAddress *) {
            calledElsewhere.set_value(std::this_thread::get_id() != testThread);
        });
    const auto nsrt = address("nsrt");
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kDevice, &nsrt, nullptr, listener), kAudioHardwareNoError);
    hal::propertiesChanged(kDevice, std::vector{nsrt});
    auto future = calledElsewhere.get_future();
    // Waits at most 30 seconds, so a listener that is never called fails the test instead of
    // hanging it.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(kDevice, &nsrt, nullptr, listener), kAudioHardwareNoError);
}

TEST_F(AudioHardware, InstallingABackendDropsEveryRegistration) {
    std::vector<std::vector<AudioObjectPropertyAddress>> calls;
    const auto listener = recorder(calls);
    const auto nsrt = address("nsrt");
    ASSERT_EQ(add(nsrt, listener), kAudioHardwareNoError);
    auto next = std::make_shared<hal::VirtualBackend>();
    // The new backend has the same device, so the lost delivery comes from the dropped
    // registration and not from a missing object.
    next->addObject(kDevice, kAudioDeviceClassID, kAudioDeviceClassID);
    hal::setBackend(next);
    EXPECT_EQ(hal::backend(), next);
    change({nsrt});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(remove(nsrt, listener), kAudioHardwareIllegalOperationError);
}

TEST_F(AudioHardware, NullArgumentsAreRefused) {
    const auto nsrt = address("nsrt");
    UInt32 size = 4;
    Boolean settable;
    // AudioObjectHasProperty answers false rather than a status.
    EXPECT_FALSE(AudioObjectHasProperty(kDevice, nullptr));
    EXPECT_EQ(AudioObjectIsPropertySettable(kDevice, &nsrt, nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioObjectIsPropertySettable(kDevice, nullptr, &settable), kAudio_ParamError);
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kDevice, &nsrt, 4, nullptr, &size), kAudio_ParamError);
    EXPECT_EQ(AudioObjectGetPropertyData(kDevice, &nsrt, 0, nullptr, &size, nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioObjectSetPropertyData(kDevice, &nsrt, 0, nullptr, 4, nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioObjectAddPropertyListenerBlock(kDevice, &nsrt, queue, nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioDeviceGetCurrentTime(kDevice, nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioHardwareCreateProcessTap(nullptr, &size), kAudio_ParamError);
}

} // namespace
