#include "platform/coreaudio/pulse/PulseOutputDevice.h"

#include "tests/support/PulseTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <cmath>
#include <thread>

namespace {

using namespace pulse_tests;

class PulseVolumeTest : public PulseTest {
protected:
    void TearDown() override {
        // The next test in this process finds the sink as the server made it.
        if (Server().isRunning()) {
            Server().pactl("set-sink-volume lyrafon_b 65536");
            Server().pactl("set-sink-mute lyrafon_b 0");
        }
    }

    // The last announcement of the change for the device, once there have been count of them.
    static std::optional<DeviceNotification> waitForLast(Announcements &announcements, DeviceChange change,
                                                         AudioObjectID device, std::size_t count) {
        if (!announcements.waitUntil([&] { return announcements.count(change, device) >= count; }))
            return std::nullopt;
        return announcements.last(change, device);
    }
};

TEST_F(PulseVolumeTest, ScalarsAreWrittenWithinZeroToOneAndRoundedToTheServersSteps) {
    const auto b = DeviceWithUID("lyrafon_b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->volumeElements(), (std::vector<AudioObjectPropertyElement>{0, 1, 2}));
    EXPECT_EQ(b->muteElements(), std::vector<AudioObjectPropertyElement>{0});
    struct Case {
        Float32 scalar;
        std::uint32_t written;
    };
    for (const Case &c : {Case{0.5f, 32768}, Case{0.3333f, 21843}, Case{1.5f, 65536}, Case{-0.25f, 0},
                          Case{0.000007f, 0}, Case{0.000008f, 1}}) {
        SCOPED_TRACE(c.scalar);
        ASSERT_EQ(b->setVolume(1, c.scalar), kAudioHardwareNoError);
        // Read back as the server holds it, at once.
        Float32 read = -1;
        ASSERT_EQ(b->volume(1, &read), kAudioHardwareNoError);
        EXPECT_EQ(read, Float32(double(c.written) / 65536.0));
        const auto printed = Server().pactl("get-sink-volume lyrafon_b").value_or("");
        EXPECT_NE(printed.find("front-left: " + std::to_string(c.written) + " /"), std::string::npos) << printed;
    }
    Float32 read = -1;
    EXPECT_EQ(b->setVolume(0, std::nanf("")), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(b->volume(3, &read), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(b->setVolume(3, 1), kAudioHardwareUnknownPropertyError);
    bool muted = false;
    EXPECT_EQ(b->mute(1, &muted), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(b->setMute(1, true), kAudioHardwareUnknownPropertyError);
}

TEST_F(PulseVolumeTest, ChangesAreAnnouncedForTheElementsWhoseValuesChanged) {
    const auto b = DeviceWithUID("lyrafon_b");
    ASSERT_TRUE(b);
    const AudioObjectID id = b->objectID();
    Announcements announcements;
    using Elements = std::vector<AudioObjectPropertyElement>;

    // The right channel alone: the main element (the louder channel) stays.
    ASSERT_EQ(b->setVolume(2, 0.25f), kAudioHardwareNoError);
    auto announced = waitForLast(announcements, DeviceChange::volume, id, 1);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->elements, Elements{2});

    // The main element scales both channels, keeping the balance.
    ASSERT_EQ(b->setVolume(0, 0.5f), kAudioHardwareNoError);
    announced = waitForLast(announcements, DeviceChange::volume, id, 2);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->elements, (Elements{0, 1, 2}));
    Float32 left = 0, right = 0;
    ASSERT_EQ(b->volume(1, &left), kAudioHardwareNoError);
    ASSERT_EQ(b->volume(2, &right), kAudioHardwareNoError);
    EXPECT_EQ(left, 0.5f);
    EXPECT_EQ(right, 0.125f);

    // Outside, as another client does it.
    ASSERT_TRUE(Server().pactl("set-sink-mute lyrafon_b 1"));
    announced = waitForLast(announcements, DeviceChange::mute, id, 1);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->elements, Elements{0});
    bool muted = false;
    ASSERT_EQ(b->mute(0, &muted), kAudioHardwareNoError);
    EXPECT_TRUE(muted);
    ASSERT_EQ(b->setMute(0, false), kAudioHardwareNoError);
    ASSERT_EQ(b->mute(0, &muted), kAudioHardwareNoError);
    EXPECT_FALSE(muted);

    // A write of what the sink holds changes nothing, and announces nothing.
    ASSERT_EQ(b->setVolume(2, 0.125f), kAudioHardwareNoError);
    ASSERT_EQ(b->setMute(0, false), kAudioHardwareNoError);
    EXPECT_EQ(announcements.count(DeviceChange::volume, id), 2U);
    EXPECT_EQ(announcements.count(DeviceChange::mute, id), 2U);
}

// Renders silence, stalling one cycle well past what the stream holds, as an overloaded graph would.
struct LateCycle {
    static OSStatus render(void *context, const AudioTimeStamp &, UInt32 frames, AudioBufferList &output) noexcept {
        auto &late = *static_cast<LateCycle *>(context);
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c)
            std::fill_n(static_cast<float *>(output.mBuffers[c].mData), frames, 0.0f);
        if (late.cycles++ == 20) {
            late.overloadsBeforeStall.store(late.overloads());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return noErr;
    }
    std::function<std::size_t()> overloads;
    std::atomic<int> cycles{0};
    std::atomic<std::size_t> overloadsBeforeStall{SIZE_MAX};
};

TEST_F(PulseVolumeTest, AStreamThatRunsDryIsAnOverload) {
    const auto b = DeviceWithUID("lyrafon_b");
    ASSERT_TRUE(b);
    Announcements announcements;
    LateCycle late;
    late.overloads = [&] { return announcements.count(DeviceChange::overload, b->objectID()); };
    ASSERT_EQ(b->start(LateCycle::render, &late), kAudioHardwareNoError);
    // A busy machine can run the stream dry before the stalled cycle: that is an overload too, so the one
    // looked for is one announced after the stall began.
    EXPECT_TRUE(announcements.waitUntil([&] {
        const std::size_t before = late.overloadsBeforeStall.load();
        return before != SIZE_MAX && announcements.count(DeviceChange::overload, b->objectID()) > before;
    }));
    EXPECT_EQ(b->stop(&late), kAudioHardwareNoError);
}

// Renders silence, stalling the cycles that begin at the given sample times well past what the stream holds.
struct Stalls {
    static OSStatus render(void *context, const AudioTimeStamp &time, UInt32 frames, AudioBufferList &output) noexcept {
        auto &stalls = *static_cast<Stalls *>(context);
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c)
            std::fill_n(static_cast<float *>(output.mBuffers[c].mData), frames, 0.0f);
        if (stalls.next < stalls.at.size() && time.mSampleTime >= stalls.at[stalls.next]) {
            ++stalls.next;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        stalls.rendered.store(time.mSampleTime + frames);
        return noErr;
    }
    std::vector<Float64> at;
    std::size_t next = 0;
    std::atomic<Float64> rendered{0};
};

// A stream that runs dry while it starts (its first request answered with the start length, the next one
// late) had no audio flowing yet: that is no overload. Once it has been filled, running dry is one.
TEST_F(PulseVolumeTest, OnlyAStreamThatRunsDryOnceItFlowedIsAnOverload) {
    const auto b = DeviceWithUID("lyrafon_b");
    ASSERT_TRUE(b);
    Announcements announcements;
    // The first cycle after the start length, and one a second in.
    const Float64 start = Float64(coreaudio::pulse::PulseOutputDevice::kStartLength) * 44100 / 1'000'000;
    Stalls stalls{{start, 44100}};
    ASSERT_EQ(b->start(Stalls::render, &stalls), kAudioHardwareNoError);
    EXPECT_TRUE(
        announcements.waitUntil([&] { return announcements.count(DeviceChange::overload, b->objectID()) >= 1; }));
    // Half a second past the second stall, for an announcement of the first to have come if there was one.
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         stalls.rendered.load() < 1.5 * 44100 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(b->stop(&stalls), kAudioHardwareNoError);
    EXPECT_EQ(stalls.next, 2U);
    EXPECT_EQ(announcements.count(DeviceChange::overload, b->objectID()), 1U);
}

} // namespace
