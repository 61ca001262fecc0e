/*
 * Tests the virtual output device and the shared device registry. Each test adds devices through
 * the fixture, which removes them again in TearDown, so a later test can start from an empty
 * registry. Stepped devices run cycles only when runCycles asks, while paced devices run them on
 * their own. WriteSampleTimes fills each buffer with values that encode channel and sample time,
 * so the recorded frames can be checked by value. Notifications collects the registry's
 * announcements under a mutex, so tests can check their order and count or wait for them.
 */
#include "platform/coreaudio/VirtualOutputDevice.h"

#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/os/MachTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace coreaudio;
using namespace std::chrono_literals;

// Every frame is its channel's number plus the frame's sample time.
OSStatus WriteSampleTimes(void *context, const AudioTimeStamp &time, UInt32 frames, AudioBufferList &output) noexcept {
    // The context is an optional counter of cycles in progress; when it is null nothing is
    // counted.
    auto *inCycle = static_cast<std::atomic<int> *>(context);
    if (inCycle)
        ++*inCycle;
    for (UInt32 c = 0; c < output.mNumberBuffers; ++c) {
        auto *samples = static_cast<float *>(output.mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i)
            samples[i] = float(c * 100000 + time.mSampleTime + i);
    }
    if (inCycle) {
        // The sleep keeps the counter at 1 for a while, so a stop that returned in the middle of a
        // cycle would see it nonzero.
        std::this_thread::sleep_for(1ms); // a cycle that takes a while
        --*inCycle;
    }
    return noErr;
}

// Notifications of the registry, recorded.
class Notifications {
public:
    // The observer can be called from another thread, so each record is taken under the mutex and
    // waiters are woken.
    Notifications()
        : token_(AudioDeviceRegistry::shared().addObserver([this](const DeviceNotification &n) {
              std::lock_guard lock(mutex_);
              received_.push_back(n);
              changed_.notify_all();
          })) {}
    // The observer captures this, so it must be removed before the members it uses are destroyed.
    ~Notifications() { AudioDeviceRegistry::shared().removeObserver(token_); }

    std::vector<DeviceNotification> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Until the change has been announced `count` times.
    bool waitFor(DeviceChange change, std::size_t count) {
        std::unique_lock lock(mutex_);
        // Waits at most 10 s and returns false on timeout.
        return changed_.wait_for(lock, 10s, [&] {
            return std::size_t(std::count_if(received_.begin(), received_.end(),
                                             [&](const DeviceNotification &n) { return n.change == change; })) >= count;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DeviceNotification> received_;
    // Members are initialised in declaration order. Declaring the token last means the mutex,
    // condition and vector exist before the observer can call back.
    AudioDeviceRegistry::ObserverToken token_;
};

class VirtualOutputDeviceTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualOutputDevice> add(VirtualOutputDevice::Configuration configuration = {}) {
        auto device = VirtualOutputDevice::make(std::move(configuration));
        AudioDeviceRegistry::shared().addDevice(device);
        // The id is kept so TearDown removes the device even when the test fails part way.
        added_.push_back(device->objectID());
        return device;
    }
    void TearDown() override {
        for (const AudioObjectID id : added_)
            AudioDeviceRegistry::shared().removeDevice(id);
    }

private:
    std::vector<AudioObjectID> added_;
};

TEST_F(VirtualOutputDeviceTest, SteppedCyclesRecordFramesAndTimeStamps) {
    auto device =
        add({.format = {48000, 2, 0}, .bufferFrameSize = 480, .latency = 96, .steppedStartHostTime = 5'000'000'000});
    // runCycles returns the number of cycles it ran, which is 0 before start.
    EXPECT_EQ(device->runCycles(1), 0U); // not running
    ASSERT_EQ(device->start(WriteSampleTimes, nullptr), noErr);
    // A second start while running is rejected.
    EXPECT_EQ(device->start(WriteSampleTimes, nullptr), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(device->runCycles(3), 3U);
    device->stopAllIO();

    const auto frames = device->recordedFrames();
    ASSERT_EQ(frames.size(), 2U);
    // Three cycles of 480 frames give 1440 frames per channel. The last frame on channel 0 has
    // sample time 1439.
    ASSERT_EQ(frames[0].size(), 1440U);
    EXPECT_EQ(frames[0][1439], 1439.0f);
    EXPECT_EQ(frames[1][17], 100017.0f);
    const auto stamps = device->recordedTimeStamps();
    ASSERT_EQ(stamps.size(), 3U);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(stamps[k].mSampleTime, 480.0 * k);
        // 10 ms a cycle, heard 2 ms after it starts.
        EXPECT_EQ(stamps[k].mHostTime, 5'000'000'000u + k * 10'000'000u + 2'000'000u);
        EXPECT_EQ(stamps[k].mRateScalar, 1.0);
        // 7 is the sample-time, host-time and rate-scalar valid flags combined.
        EXPECT_EQ(stamps[k].mFlags, 7U);
    }

    // A restart begins the device's timeline again.
    device->clearRecording();
    // Starting again after stopAllIO works; clearRecording makes index 0 the first cycle of the
    // new run.
    ASSERT_EQ(device->start(WriteSampleTimes, nullptr), noErr);
    device->runCycles(1);
    EXPECT_EQ(device->recordedTimeStamps().at(0).mSampleTime, 0.0);
}

TEST_F(VirtualOutputDeviceTest, FaultsAndFormatChangesAsHardwareHasThem) {
    // Created before the device is added, so the list and defaultOutput announcements are recorded
    // too.
    Notifications notifications;
    auto device = add();
    // Only the next start fails; the one after it succeeds.
    device->failNextStart(kAudioHardwareBadDeviceError);
    EXPECT_EQ(device->start(WriteSampleTimes, nullptr), kAudioHardwareBadDeviceError);
    ASSERT_EQ(device->start(WriteSampleTimes, nullptr), noErr);

    EXPECT_EQ(device->setNominalSampleRate(12345), kAudioDeviceUnsupportedFormatError);
    ASSERT_EQ(device->setNominalSampleRate(96000), noErr);
    EXPECT_FALSE(device->isRunning()); // a format change stops the IO first
    EXPECT_EQ(device->nominalSampleRate(), 96000);

    // With never, the rate change is accepted but not applied and not announced. With delayed, it
    // is applied and announced 20 ms later.
    device->setNominalRateChange(VirtualOutputDevice::NominalRateChange::never);
    ASSERT_EQ(device->setNominalSampleRate(44100), noErr);
    EXPECT_EQ(device->nominalSampleRate(), 96000);
    device->setNominalRateChange(VirtualOutputDevice::NominalRateChange::delayed, 20ms);
    ASSERT_EQ(device->setNominalSampleRate(48000), noErr);
    EXPECT_EQ(device->nominalSampleRate(), 96000);

    device->setChannels(6, kAudioChannelLayoutTag_MPEG_5_1_A);
    device->raiseConfigurationChange();
    const auto format = device->format();
    EXPECT_EQ(format.channels, 6U);
    EXPECT_EQ(format.layoutTag, kAudioChannelLayoutTag_MPEG_5_1_A);
    // The delayed change is announced after the format is set.
    ASSERT_TRUE(notifications.waitFor(DeviceChange::format, 3));
    EXPECT_EQ(device->nominalSampleRate(), 48000);

    std::vector<DeviceChange> changes;
    for (const auto &n : notifications.received()) {
        // Only this device's announcements are kept.
        if (n.device == device->objectID())
            changes.push_back(n.change);
    }
    // Added (and made the default, being the only device), then the changes as they happened.
    const std::vector<DeviceChange> expected{DeviceChange::list,   DeviceChange::defaultOutput, DeviceChange::format,
                                             DeviceChange::format, DeviceChange::configuration, DeviceChange::format};
    EXPECT_EQ(changes, expected);
}

TEST_F(VirtualOutputDeviceTest, PacedStopReturnsAfterTheRunningCycle) {
    auto device = add({.bufferFrameSize = 64, .paced = true});
    std::atomic<int> inCycle{0};
    ASSERT_EQ(device->start(WriteSampleTimes, &inCycle), noErr);
    // Waits up to about 2 s (1000 × 2 ms) for five cycles.
    for (int i = 0; i < 1000 && device->cyclesRendered() < 5; ++i)
        std::this_thread::sleep_for(2ms);
    device->stopAllIO();
    // stopAllIO returns only after the running cycle has finished, so the counter is back at 0.
    EXPECT_EQ(inCycle.load(), 0);
    const std::size_t cycles = device->cyclesRendered();
    EXPECT_GE(cycles, 5U);
    // No cycle may run after the stop.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(device->cyclesRendered(), cycles);
    // Paced host times follow the clock: the cycles lie between the start and now.
    const auto stamps = device->recordedTimeStamps();
    ASSERT_GE(stamps.size(), 5U);
    EXPECT_LE(stamps.back().mHostTime, mach_absolute_time());
    // Four cycles of 64 frames at the default 44100 Hz span 256/44100 s, about 5804988 ns, within
    // 1 ns.
    EXPECT_NEAR(double(stamps[4].mHostTime - stamps[0].mHostTime), 4 * 64 * 1e9 / 44100, 1);
}

TEST_F(VirtualOutputDeviceTest, RegistryKeepsTheDevicesAndTheDefault) {
    auto &registry = AudioDeviceRegistry::shared();
    // This relies on earlier tests' TearDown having removed their devices.
    ASSERT_TRUE(registry.devices().empty());
    EXPECT_EQ(registry.defaultOutputDevice(), kAudioObjectUnknown);
    AudioObjectID gone;
    {
        // This device is never added and is destroyed at the end of the scope, but its id is still
        // used up.
        auto temporary = VirtualOutputDevice::make({});
        gone = temporary->objectID();
    }
    auto first = add({.uid = "first"});
    auto second = add({.uid = "second"});
    EXPECT_GT(first->objectID(), gone); // ids are never reused
    EXPECT_GT(second->objectID(), first->objectID());
    // The first device added becomes the default.
    EXPECT_EQ(registry.defaultOutputDevice(), first->objectID());
    EXPECT_EQ(registry.deviceWithUID("second"), second);
    EXPECT_EQ(registry.device(gone), nullptr);
    EXPECT_EQ(registry.setDefaultOutputDevice(gone), kAudioHardwareBadDeviceError);

    // Recording starts here, so exactly the four changes below are seen.
    Notifications notifications;
    ASSERT_EQ(registry.setDefaultOutputDevice(second->objectID()), noErr);
    ASSERT_EQ(second->start(WriteSampleTimes, nullptr), noErr);
    // Removing a running device stops it. Removing the default moves the default to the remaining
    // device, announced after removed and list.
    EXPECT_TRUE(registry.removeDevice(second->objectID()));
    EXPECT_FALSE(second->isRunning());
    // A device already removed gives false.
    EXPECT_FALSE(registry.removeDevice(second->objectID()));
    EXPECT_EQ(registry.defaultOutputDevice(), first->objectID());
    const auto received = notifications.received();
    ASSERT_EQ(received.size(), 4U);
    EXPECT_EQ(received[0].change, DeviceChange::defaultOutput);
    EXPECT_EQ(received[1].change, DeviceChange::removed);
    EXPECT_EQ(received[2].change, DeviceChange::list);
    EXPECT_EQ(received[3].change, DeviceChange::defaultOutput);
    EXPECT_EQ(received[3].device, first->objectID());
}

} // namespace
