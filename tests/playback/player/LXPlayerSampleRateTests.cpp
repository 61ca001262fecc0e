#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "tests/engine/player/TestDecoder.h"
#include "tests/library/window/WindowFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/playback/player/PlayerFixture.h"

#include "hardware/AudioDevice.h"
#include "hardware/AudioObject.h"

#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/coreaudio/hal/DeviceLayerBackend.h"
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace playback_tests {
namespace {

using coreaudio::VirtualOutputDevice;
using RateChange = VirtualOutputDevice::NominalRateChange;

constexpr AudioObjectPropertyAddress globalMain(AudioObjectPropertySelector selector) {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

std::size_t count(const oslog::CaptureSink &log, oslog::Level level, const std::string &message) {
    std::size_t lines = 0;
    for (const oslog::Entry &entry : log.entries()) {
        lines += entry.level == level && entry.message == message;
    }
    return lines;
}

std::string mismatchLine(double current, double best, double rate) {
    return foundation::stringWithFormat(
        "Device sample rate (%g Hz) not set to best sample rate (%g Hz) for proposed format (%g Hz)", current, best,
        rate);
}

// Whether the last of the notifications announced the stopped state.
bool stoppedLast(const NotificationLog &posted) {
    const std::vector<NotificationLog::Entry> entries = posted.entries();
    return !entries.empty() && entries.back().name == LXPlayerPlaybackStateChanged() &&
           entries.back().userInfo->at(LXPlaybackStateKey()).asInt64() == 0;
}

// The log lines describing the engine's graph, written as each configuration change is handled.
std::size_t graphsLogged(const oslog::CaptureSink &log) {
    const std::vector<oslog::Entry> entries = log.entries();
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const oslog::Entry &entry) {
        return entry.message.find("> audio processing graph:") != std::string::npos;
    }));
}

// A 96 kHz item whose decoder opens only as the engine takes it, its opening held until released.
class HeldOpening {
public:
    HeldOpening() = default;
    HeldOpening(const HeldOpening &) = delete;
    HeldOpening &operator=(const HeldOpening &) = delete;

    bool isHolding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    bool waitUntilHolding() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return holding_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    const std::shared_ptr<KMRPCMDecoding> decoder =
        player_tests::TestDecoder::make({.sampleRate = 96000, .frames = 9600, .onOpen = [this] { hold(); }});

private:
    void hold() {
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
};

// The HAL's default backend behind the fault-injection wrapper, for the life of a test: installed before the
// player registers its listeners, which the wrapper then carries.
class InstrumentedHAL {
public:
    InstrumentedHAL()
        : backend(std::make_shared<hal::InstrumentedBackend>(std::make_shared<hal::DeviceLayerBackend>())) {
        hal::setBackend(backend);
    }
    ~InstrumentedHAL() { hal::setBackend(nullptr); }
    InstrumentedHAL(const InstrumentedHAL &) = delete;
    InstrumentedHAL &operator=(const InstrumentedHAL &) = delete;

    // The device rates written through the interface.
    std::vector<Float64> ratesWritten() const {
        std::vector<Float64> rates;
        for (const hal::InstrumentedBackend::Call &call : backend->calls(hal::Function::setPropertyData)) {
            if (call.address && call.address->mSelector == kAudioDevicePropertyNominalSampleRate &&
                call.bytesIn.size() == sizeof(Float64)) {
                Float64 rate = 0;
                std::memcpy(&rate, call.bytesIn.data(), sizeof rate);
                rates.push_back(rate);
            }
        }
        return rates;
    }

    const std::shared_ptr<hal::InstrumentedBackend> backend;
};

TEST(PlayerBestSampleRateTest, AnExactRateWinsThenTheFirstRangeHoldingAPowerOfTwoMultipleOrFraction) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<AudioValueRange> ranges;
        double rate;
        double best;
    };
    const std::vector<AudioValueRange> discrete{
        {44100, 44100}, {48000, 48000}, {88200, 88200}, {96000, 96000}, {192000, 192000}};
    // The device runs at 88200 Hz throughout.
    const std::vector<Case> cases{
        {discrete, 96000, 96000},
        {discrete, 22050, 44100},
        {discrete, 11025, 44100},
        {discrete, 32000, 88200},
        // Halved twice 192000 fits the first range: the order decides, not the nearest rate.
        {{{48000, 48000}, {96000, 96000}}, 192000, 48000},
        {{{8000, 48000}}, 22050, 22050},
        {{{8000, 48000}}, 96000, 48000},
        // Ranges that no walk by powers of two can leave are passed over; the rest decide.
        {{{-infinity, 48000}, {0, 96000}, {-1, -0.5}, {44100, infinity}, {176400, 176400}}, 44100, 176400},
    };
    for (const Case &c : cases) {
        VirtualDevice device({.format = {88200, 2, 0}, .reportedRateRanges = c.ranges});
        const auto object =
            std::dynamic_pointer_cast<halvoria::AudioDevice>(halvoria::AudioObject::make(device.device->objectID()));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(LXPlayer::bestSampleRate(c.rate, *object), c.best) << c.rate << " on " << c.ranges.size();
    }
}

TEST(PlayerBestSampleRateTest, WithoutUsableRangesTheCurrentRateStaysAndEachDecisionSaysSo) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (const std::vector<AudioValueRange> &ranges :
         {std::vector<AudioValueRange>{}, std::vector<AudioValueRange>{{0, 0}, {-1, -0.5}, {44100, infinity}}}) {
        VirtualDevice device({.format = {48000, 2, 0}, .reportedRateRanges = ranges});
        const auto object =
            std::dynamic_pointer_cast<halvoria::AudioDevice>(halvoria::AudioObject::make(device.device->objectID()));
        ASSERT_NE(object, nullptr);
        oslog::CaptureSink log;
        EXPECT_EQ(LXPlayer::bestSampleRate(96000, *object), 48000);
        EXPECT_EQ(LXPlayer::bestSampleRate(44100, *object), 48000);
        EXPECT_EQ(count(log, oslog::Level::error,
                        "Device " + object->debugDescription() + " didn't report any supported sample rates"),
                  2u);
    }
}

// The player on a 44.1 kHz device that takes the usual rates a little after it is asked to.
class SampleRateTest : public PlayerTest {
protected:
    SampleRateTest() : PlayerTest(VirtualOutputDevice::Configuration{}) {}

    void SetUp() override {
        device.device->setNominalRateChange(RateChange::delayed, std::chrono::milliseconds(20));
        PlayerTest::SetUp();
        player->setEnableSampleRateSwitching(true);
    }

    double deviceRate() const { return device.device->nominalSampleRate(); }

    // Runs the device until the player has stopped by itself with nothing held; answers the items
    // announced as playing, in order.
    std::vector<std::int64_t> playUntilStopped(const LXPlayableItem &first) {
        NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
        player->play(first);
        EXPECT_TRUE(runUntil([&] { return stoppedLast(posted) && !player->isWaitingOnAudioEngineReconfiguration(); }));
        return announcedTracks(posted);
    }

    // Runs the device until the condition holds.
    bool runUntil(const std::function<bool()> &condition) {
        return eventually([&] {
            device.device->runCycles(1);
            return condition();
        });
    }

    // Raises a configuration change, on which the player plays what waited for the device, and a second one
    // that the engine handles only once the first has been; answers whether the engine was handed anything.
    bool somethingPlaysAfterAConfigurationChange() {
        oslog::CaptureSink log;
        for (std::size_t changes = 1; changes <= 2; ++changes) {
            device.device->raiseConfigurationChange();
            EXPECT_TRUE(eventually([&] { return graphsLogged(log) >= changes; }));
        }
        return !player->queueIsEmpty() || player->currentDecoder() != nullptr;
    }

    // Stops the player from another thread while the held item's decoder is opened by the engine, its play
    // begun, and gives the stop time to end before letting the opening go on. The stop must wait for the
    // play and stop what it started, never end first and leave the item to start after it.
    void stopWhileOpening(HeldOpening &opening) {
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            player->stop();
            stopped = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!stopped && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        opening.release();
        stopper.join();
    }
};

TEST_F(SampleRateTest, TheEnginesDeviceIsTheOutputDevice) {
    const std::shared_ptr<halvoria::AudioDevice> output = player->outputDevice();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->objectID(), device.device->objectID());
    EXPECT_EQ(output->objectID(), player->outputDeviceID());
}

TEST_F(SampleRateTest, AnItemAtAnotherRatePlaysOnceTheDeviceRunsAtIt) {
    wave(1, 96000, 96000);
    oslog::CaptureSink log;
    player->play(item(1));
    EXPECT_TRUE(player->isWaitingOnAudioEngineReconfiguration());
    EXPECT_TRUE(log.contains(oslog::Level::info, mismatchLine(44100, 96000, 96000)));
    ASSERT_TRUE(runUntil([&] { return player->nowPlaying() == item(1); }));
    EXPECT_EQ(deviceRate(), 96000);
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
    EXPECT_TRUE(eventually([&] { return player->isPlaying(); }));
}

TEST_F(SampleRateTest, WaitingThenAMatchingPlayNeverPlaysTheOlderItem) {
    device.device->setNominalRateChange(RateChange::never);
    wave(1, 96000);
    wave(2, 44100, 44100);
    player->play(item(1));
    ASSERT_TRUE(player->isWaitingOnAudioEngineReconfiguration());
    EXPECT_FALSE(player->isPlaying());
    // A stop ends the wait as a play at the device's rate does.
    player->stop();
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
    player->play(item(1));
    ASSERT_TRUE(player->isWaitingOnAudioEngineReconfiguration());

    oslog::CaptureSink log;
    NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
    player->play(item(2));
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
    ASSERT_TRUE(runUntil([&] { return player->nowPlaying() == item(2); }));
    log.clear();
    // Another application's change of the device, say: the graph follows, nothing older plays.
    device.device->raiseConfigurationChange();
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.message.find("> audio processing graph:") != std::string::npos;
    }));
    ASSERT_TRUE(runUntil([&] { return stoppedLast(posted); }));
    EXPECT_EQ(announcedTracks(posted), std::vector<std::int64_t>{2});
    EXPECT_EQ(deviceRate(), 44100);
}

// A request whose decoder cannot be made drops the item held for the device's rate, as a stop does: the
// user hears of the error, and the switch, when it comes, plays nothing asked for before.
TEST_F(SampleRateTest, ARequestThatFailsDropsTheItemHeldForTheDevice) {
    device.device->setNominalRateChange(RateChange::never);
    wave(1, 96000);
    provider->files[2] = directory.path() / "gone.wav";
    for (const bool enqueue : {false, true}) {
        SCOPED_TRACE(enqueue ? "enqueued for immediate playback" : "played");
        player->play(item(1));
        ASSERT_TRUE(player->isWaitingOnAudioEngineReconfiguration());
        EXPECT_THROW(enqueue ? player->enqueue(item(2), true) : player->play(item(2)), foundation::NSErrorException);
        EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
        EXPECT_FALSE(somethingPlaysAfterAConfigurationChange());
    }
}

// A skip whose delayed play fails ends as a stop: the next item, held for the device's rate before the skip,
// is dropped, so that an end of audio told afterwards (a completion heard after the stop) switches nothing.
TEST_F(SampleRateTest, ASkipThatFailsDropsTheNextItemHeldForTheDevice) {
    device.device->setNominalRateChange(RateChange::never);
    // Shorter than the engine decodes ahead: the next item is held before any of this one is heard.
    wave(1, 44100, 10000);
    wave(2, 96000);
    wave(3, 44100);
    provider->sequence = {1, 2, 3};
    std::atomic<int> errors{0};
    player->setOnError([&](const std::exception_ptr &, LXPlayer::ErrorScope) { ++errors; });
    oslog::CaptureSink log;
    player->play(item(1));
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.level == oslog::Level::info && entry.message == mismatchLine(44100, 96000, 96000);
    }));
    ASSERT_TRUE(eventually([&] { return player->nowPlaying() == item(1); }));

    std::filesystem::remove(provider->files.at(3));
    player->skipToNextItem();
    player->skipToNextItem();
    ASSERT_EQ(player->nowPlaying(), item(3));
    ASSERT_TRUE(
        dispatch::runMainQueueUntil([&] { return errors.load() > 0; }, dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_TRUE(player->isStopped());
    ASSERT_TRUE(eventually([&] { return !player->isReady(); }));
    player->audioPlayerEndOfAudio(*player);
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
    EXPECT_FALSE(somethingPlaysAfterAConfigurationChange());
}

// A stop while the next item, at another rate, is found and held for the device: an end of audio told after
// the stop (a completion heard then) neither waits for the device nor plays the item.
TEST_F(SampleRateTest, AStopWhileTheNextItemIsFoundDropsTheItemHeldForTheDevice) {
    device.device->setNominalRateChange(RateChange::never);
    wave(1, 44100, 10000);
    wave(2, 96000);
    provider->sequence = {1, 2};
    stopWhileTheNextItemIsFound(1);
    EXPECT_TRUE(player->isStopped());
    player->audioPlayerEndOfAudio(*player);
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
    EXPECT_FALSE(somethingPlaysAfterAConfigurationChange());
}

// The item a play request held for the device's rate, taken by the configuration change that ends the wait: a
// stop while it is being played leaves the player stopped.
TEST_F(SampleRateTest, AStopWhileTheConfigurationChangePlaysTheHeldItemLeavesThePlayerStopped) {
    device.device->setNominalRateChange(RateChange::never);
    HeldOpening opening;
    provider->decoders[1] = opening.decoder;
    oslog::CaptureSink log;
    player->play(item(1));
    ASSERT_TRUE(player->isWaitingOnAudioEngineReconfiguration());
    device.device->raiseConfigurationChange();
    ASSERT_TRUE(opening.waitUntilHolding());
    NotificationLog posted(player.get(), {LXPlayerPlaybackStateChanged()});
    stopWhileOpening(opening);
    // The engine, stopped for the switch, is started for the item: the stop comes after that.
    ASSERT_TRUE(eventually([&] { return posted.count(LXPlayerPlaybackStateChanged()) > 0; }));
    EXPECT_TRUE(stoppedLast(posted));
    EXPECT_TRUE(player->isStopped());
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
}

TEST_F(SampleRateTest, ANextItemAtAnotherRatePlaysAfterTheCurrentOneEnds) {
    wave(1, 44100, 20000);
    wave(2, 96000, 20000);
    provider->sequence = {1, 2};
    oslog::CaptureSink log;
    EXPECT_EQ(playUntilStopped(item(1)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(deviceRate(), 96000);
    EXPECT_EQ(count(log, oslog::Level::info, mismatchLine(44100, 96000, 96000)), 1u);
    // Item 1 was heard to its end before the device changed.
    EXPECT_GE(device.device->recordedFrameCount(), 20000u);
}

TEST_F(SampleRateTest, AConfigurationChangeReleasesAHeldNextItem) {
    // Shorter than the engine decodes ahead: its decoding completes, and the next item is held, before any
    // of it is heard.
    wave(1, 44100, 10000);
    wave(2, 96000, 20000);
    provider->sequence = {1, 2};
    oslog::CaptureSink log;
    NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
    player->play(item(1));
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.level == oslog::Level::info && entry.message == mismatchLine(44100, 96000, 96000);
    }));
    log.clear();
    device.device->raiseConfigurationChange();
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.message.find("> audio processing graph:") != std::string::npos;
    }));
    ASSERT_TRUE(runUntil([&] { return stoppedLast(posted); }));
    EXPECT_EQ(deviceRate(), 44100);
    EXPECT_EQ(announcedTracks(posted), std::vector<std::int64_t>{1});
}

// The same player with the device's rate properties open to faults.
class FaultySampleRateTest : public SampleRateTest {
protected:
    InstrumentedHAL faults;
};

TEST_F(FaultySampleRateTest, ARateTheDeviceRefusesAtPlayPlaysAtTheCurrentRate) {
    faults.backend->failWith(hal::Function::setPropertyData, device.device->objectID(),
                             globalMain(kAudioDevicePropertyNominalSampleRate), kAudioHardwareIllegalOperationError);
    wave(1, 96000);
    oslog::CaptureSink log;
    player->play(item(1));
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error setting device sample rate: "));
    // Started without waiting for the device. The decoding thread may be rebuilding the graph for the item's
    // format right now, with the engine stopped around the rebuild, so it is asked until it is answered.
    EXPECT_TRUE(eventually([&] { return player->isPlaying(); }));
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
    EXPECT_TRUE(eventually([&] { return player->nowPlaying() == item(1); }));
    EXPECT_EQ(deviceRate(), 44100);
}

TEST_F(FaultySampleRateTest, ARateTheDeviceRefusesAtTheEndOfAnItemPlaysTheNextAtTheCurrentRate) {
    faults.backend->failWith(hal::Function::setPropertyData, device.device->objectID(),
                             globalMain(kAudioDevicePropertyNominalSampleRate), kAudioHardwareIllegalOperationError);
    wave(2, 44100, 20000);
    wave(3, 96000, 20000);
    provider->sequence = {2, 3};
    oslog::CaptureSink log;
    EXPECT_EQ(playUntilStopped(item(2)), (std::vector<std::int64_t>{2, 3}));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error setting device sample rate: "));
    EXPECT_EQ(deviceRate(), 44100);
}

// The next item held for the device's rate, taken at the end of audio when the device refuses the rate: a stop
// while it is being played leaves the player stopped.
TEST_F(FaultySampleRateTest, AStopWhileTheEndOfAudioPlaysTheHeldItemLeavesThePlayerStopped) {
    faults.backend->failWith(hal::Function::setPropertyData, device.device->objectID(),
                             globalMain(kAudioDevicePropertyNominalSampleRate), kAudioHardwareIllegalOperationError);
    // Shorter than the engine decodes ahead: the next item is held before any of this one is heard.
    wave(1, 44100, 10000);
    HeldOpening opening;
    provider->decoders[2] = opening.decoder;
    provider->sequence = {1, 2};
    oslog::CaptureSink log;
    player->play(item(1));
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.level == oslog::Level::info && entry.message == mismatchLine(44100, 96000, 96000);
    }));
    ASSERT_TRUE(runUntil([&] { return opening.isHolding(); }));
    stopWhileOpening(opening);
    // The end of audio is told on the engine's event queue: it has ended once a block queued after it has run.
    kmr::AudioPlayerProbe::eventQueue(kmr::AudioPlayerProbe::player(*player))->sync([] {});
    EXPECT_TRUE(player->isStopped());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->isWaitingOnAudioEngineReconfiguration());
}

TEST_F(FaultySampleRateTest, UnreadableRatesPlayAtOnce) {
    faults.backend->failWith(hal::Function::getPropertyDataSize, device.device->objectID(),
                             globalMain(kAudioDevicePropertyAvailableNominalSampleRates),
                             kAudioHardwareUnspecifiedError);
    ASSERT_TRUE(std::isnan(LXPlayer::bestSampleRate(96000, *player->outputDevice())));
    wave(1, 96000, 20000);
    wave(2, 48000, 20000);
    provider->sequence = {1, 2};
    EXPECT_EQ(playUntilStopped(item(1)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(faults.ratesWritten().empty());
    EXPECT_EQ(deviceRate(), 44100);
}

// A player whose engine's device could not be made into an audio device.
class DevicelessSampleRateTest : public SampleRateTest {
protected:
    void SetUp() override {
        faults.backend->failWith(hal::Function::getPropertyData, device.device->objectID(),
                                 globalMain(kAudioObjectPropertyBaseClass), kAudioHardwareUnspecifiedError);
        SampleRateTest::SetUp();
    }

    InstrumentedHAL faults;
};

TEST_F(DevicelessSampleRateTest, RateChecksPlayAtOnceAndNothingIsObserved) {
    ASSERT_EQ(player->outputDevice(), nullptr);
    EXPECT_TRUE(faults.backend->calls(hal::Function::addPropertyListener).empty());
    wave(1, 96000, 20000);
    wave(2, 48000, 20000);
    provider->sequence = {1, 2};
    EXPECT_EQ(playUntilStopped(item(1)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(faults.ratesWritten().empty());
}

// The player's device and a second one.
class OutputDeviceTest : public PlayerTest {
protected:
    void SetUp() override {
        // The second device, made last, became the default: the player starts on the first.
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(device.device->objectID());
        PlayerTest::SetUp();
    }

    // Raises an overload on both devices and answers whether the player announced the second's alone.
    bool followsOnlyTheOther() {
        // Every listener of the player runs on its event queue, in order: the second device's overload,
        // raised last, comes after any of the first's.
        NotificationLog posted(player.get(), {LXPlayerAudioProcessingOverload()});
        device.device->raiseOverload();
        other.device->raiseOverload();
        EXPECT_TRUE(eventually([&] { return posted.count(LXPlayerAudioProcessingOverload()) >= 1; }));
        return posted.count(LXPlayerAudioProcessingOverload()) == 1;
    }

    VirtualDevice other{VirtualOutputDevice::Configuration{.name = "Other", .uid = "org.lyrafon.Other"}};
};

TEST_F(OutputDeviceTest, TheDevicesRateAndOverloadsArePostedOnTheEventQueue) {
    const dispatch::DispatchSpecificKey<int> key;
    player->eventQueue()->setSpecific(key, 1);
    std::atomic<int> onEventQueue{0};
    const foundation::ObserverToken rate = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerDeviceSampleRateChanged(), player.get(),
        [&](const foundation::Notification &) { onEventQueue += dispatch::DispatchQueue::getSpecific(key) == 1; });
    const foundation::ObserverToken overload = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerAudioProcessingOverload(), player.get(),
        [&](const foundation::Notification &) { onEventQueue += dispatch::DispatchQueue::getSpecific(key) == 1; });
    oslog::CaptureSink log;
    device.device->setSampleRate(48000);
    ASSERT_TRUE(eventually([&] { return onEventQueue.load() == 1; }));
    device.device->raiseOverload();
    ASSERT_TRUE(eventually([&] { return onEventQueue.load() == 2; }));
    EXPECT_EQ(count(log, oslog::Level::error, "Audio processing overload"), 1u);
}

TEST_F(OutputDeviceTest, SettingTheDeviceAnnouncesItAndFollowsTheNewOne) {
    NotificationLog changed(player.get(), {LXPlayerOutputDeviceChanged()});
    // A device the engine cannot take changes nothing.
    foundation::NSErrorPtr error;
    EXPECT_FALSE(player->setOutputDeviceID(0x7fff, &error));
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(player->outputDevice()->objectID(), device.device->objectID());
    EXPECT_EQ(changed.count(LXPlayerOutputDeviceChanged()), 0u);

    ASSERT_TRUE(player->setOutputDeviceID(other.device->objectID()));
    EXPECT_GE(changed.count(LXPlayerOutputDeviceChanged()), 1u);
    ASSERT_NE(player->outputDevice(), nullptr);
    EXPECT_EQ(player->outputDevice()->objectID(), other.device->objectID());
    EXPECT_TRUE(followsOnlyTheOther());
}

TEST_F(OutputDeviceTest, AnEngineMovedToAnotherDeviceIsFollowedThere) {
    ASSERT_EQ(player->outputDevice()->objectID(), device.device->objectID());
    NotificationLog changed(player.get(), {LXPlayerOutputDeviceChanged()});
    coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(other.device->objectID());
    ASSERT_TRUE(eventually([&] { return changed.count(LXPlayerOutputDeviceChanged()) >= 1; }));
    EXPECT_EQ(changed.count(LXPlayerOutputDeviceChanged()), 1u);
    EXPECT_EQ(player->outputDevice()->objectID(), other.device->objectID());
    EXPECT_TRUE(followsOnlyTheOther());
}

// The window's controller on a 48 kHz device, its tracks at 44.1 kHz.
class ControllerSampleRateTest : public ControllerTest {
protected:
    ControllerSampleRateTest() : ControllerTest({48000, 2, 0}) {}
};

TEST_F(ControllerSampleRateTest, TheSequenceGoesOnAfterASwitchAtPlay) {
    device.device->setNominalRateChange(RateChange::delayed, std::chrono::milliseconds(20));
    controller->playTrack(g1);
    // The engine runs, so the switch's stop is announced to the controller.
    ASSERT_TRUE(eventually([&] { return player->isPlaying(); }));
    NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
    player->setEnableSampleRateSwitching(true);
    controller->playAlbum(alpha);
    EXPECT_EQ(posted.count(LXPlayerPlaybackStateChanged()), 1u);
    const std::vector<std::int64_t> album{a1, a2, a3, a4};
    // The next item is made on the engine's event thread once an item's decoding is done; cycles rendered
    // before it comes would end the audio (the engine stopping as the album is still on its way). Nothing
    // more comes once every track of the album has been handed to the engine.
    // A decoder stays listed until its audio has been rendered, which only the cycles here do.
    std::set<std::int64_t> handedOver;
    ASSERT_TRUE(eventually([&] {
        for (const auto &decoder : kmr::AudioPlayerProbe::listedDecoders(kmr::AudioPlayerProbe::player(*player))) {
            if (const std::shared_ptr<const LXPlayableItem> item = LXAttachedPlayableItem(*decoder)) {
                handedOver.insert(item->track);
            }
        }
        const auto nothingMoreToCome = [&] { return std::ranges::includes(handedOver, album); };
        if (readyToRender(*player, nothingMoreToCome)) {
            device.device->runCycles(1);
        }
        return !announcedTracks(posted).empty() && stoppedLast(posted);
    }));
    // The track played first may have been announced as the album stopped it.
    std::vector<std::int64_t> played = announcedTracks(posted);
    std::erase(played, g1);
    std::ranges::sort(played);
    EXPECT_EQ(played, album);
    EXPECT_EQ(device.device->nominalSampleRate(), 44100);
}

TEST_F(ControllerSampleRateTest, ReleasingTheLibraryReleasesThePlayerAndItsDevice) {
    const std::weak_ptr<LXPlayerController> weakController = controller;
    const std::weak_ptr<LXPlayer> weakPlayer = player;
    const std::weak_ptr<halvoria::AudioDevice> weakDevice = player->outputDevice();
    ASSERT_FALSE(weakDevice.expired());
    controller.reset();
    library.reset();
    release(player);
    EXPECT_TRUE(eventually([&] { return weakController.expired() && weakPlayer.expired() && weakDevice.expired(); }));

    // A listener of the test's own hears the overload; the player's are gone with their device object.
    NotificationLog posted(nullptr, {LXPlayerAudioProcessingOverload(), LXPlayerDeviceSampleRateChanged()});
    const auto listening =
        std::dynamic_pointer_cast<halvoria::AudioDevice>(halvoria::AudioObject::make(device.device->objectID()));
    ASSERT_NE(listening, nullptr);
    std::atomic<bool> heard{false};
    listening->whenSelectorChanges(halvoria::AudioDevice::Selector::processorOverload, halvoria::PropertyScope::global,
                                   halvoria::PropertyElement::main, dispatch::DispatchQueue::global(),
                                   [&](const std::vector<halvoria::PropertyAddress> &) { heard = true; });
    device.device->raiseOverload();
    ASSERT_TRUE(eventually([&] { return heard.load(); }));
    EXPECT_TRUE(posted.entries().empty());
}

} // namespace
} // namespace playback_tests
