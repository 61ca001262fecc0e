#include "tests/engine/player/PlayerTestSupport.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <vector>

namespace player_tests {
namespace {

class TransportTest : public PlayerTest {
protected:
    // Makes the decoder the current one, the engine stopped.
    void makeCurrent(const std::shared_ptr<TestDecoder> &decoder) {
        enqueue(decoder, true);
        ASSERT_TRUE(waitUntilPrepared(decoder));
        ASSERT_EQ(player->currentDecoder(), decoder);
    }
};

TEST_F(TransportTest, SeeksTargetTheirFramesClampedToTheDecoder) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        std::int64_t initial, length;
        std::function<bool(KMRAudioPlayer &)> seek;
        bool result;
        std::int64_t position;
    } cases[] = {
        {"3 s forward from 10 s", 441000, 882000, [](KMRAudioPlayer &p) { return p.seekForward(3.0); }, true, 573300},
        {"backward past the start", 441000, 882000, [](KMRAudioPlayer &p) { return p.seekBackward(100.0); }, true, 0},
        {"past the end", 0, 441000, [](KMRAudioPlayer &p) { return p.seekToFrame(500000); }, true, 440999},
        {"a relative seek of 0", 1000, 441000, [](KMRAudioPlayer &p) { return p.seekForward(0); }, true, 1000},
        {"to position 1.0", 1000, 441000, [](KMRAudioPlayer &p) { return p.seekToPosition(1.0); }, true, 440999},
        {"to position -0.5", 1000, 441000, [](KMRAudioPlayer &p) { return p.seekToPosition(-0.5); }, true, 0},
        {"to time 5 s", 0, 441000, [](KMRAudioPlayer &p) { return p.seekToTime(5.0); }, true, 220500},
        {"to time -1 s", 1000, 441000, [](KMRAudioPlayer &p) { return p.seekToTime(-1.0); }, false, 1000},
        {"forward by infinity", 1000, 441000, [&](KMRAudioPlayer &p) { return p.seekForward(inf); }, false, 1000},
        {"to position NaN", 1000, 441000, [](KMRAudioPlayer &p) { return p.seekToPosition(std::nan("")); }, false,
         1000},
    };
    makePlayer();
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto d = TestDecoder::make({.frames = entry.length, .initialPosition = entry.initial});
        makeCurrent(d);
        EXPECT_EQ(entry.seek(*player), entry.result);
        // A pending seek shows its target at once.
        EXPECT_EQ(player->playbackPosition(), (KMRPlaybackPosition{entry.position, entry.length}));
    }

    const auto fixed = TestDecoder::make({.frames = 441000, .seekable = false});
    makeCurrent(fixed);
    EXPECT_FALSE(player->supportsSeeking());
    EXPECT_FALSE(player->seekForward());
    EXPECT_FALSE(player->seekToPosition(0.5));
}

// A seek asked for while the decoding thread performs an earlier one (a remote's quick skips) is
// performed after it, and the position shows the latest target throughout.
TEST_F(TransportTest, ASeekAskedForDuringAnotherIsPerformedAfterIt) {
    makePlayer();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int64_t> seeks;
    bool released = false;
    const auto d = TestDecoder::make({.frames = 441000, .onSeek = [&](std::int64_t frame) {
                                          std::unique_lock lock(mutex);
                                          seeks.push_back(frame);
                                          changed.notify_all();
                                          changed.wait(lock, [&] { return released; });
                                      }});
    makeCurrent(d);
    ASSERT_TRUE(player->seekToFrame(100000));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kTimeout, [&] { return !seeks.empty(); }));
    }
    ASSERT_TRUE(player->seekBackward(1.0));
    EXPECT_EQ(player->playbackPosition(), (KMRPlaybackPosition{55900, 441000}));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return seeks == std::vector<std::int64_t>{100000, 55900};
    }));
    EXPECT_EQ(player->playbackPosition(), (KMRPlaybackPosition{55900, 441000}));
}

// A stop that cancels the decoder while the delegate is still being told of its start (heard on the events
// queue, the cancellation on the event thread): the delegate hears last that nothing plays, as the player
// says, and not the start after the stop.
TEST_F(TransportTest, AStopWhileTheStartIsToldIsHeardAfterTheStart) {
    makePlayer();
    std::mutex mutex;
    std::condition_variable changed;
    bool telling = false, released = false;
    delegate->setOnMessage([&](const Message &message) {
        if (message.name != "nowPlayingChanged" || !message.decoder)
            return;
        std::unique_lock lock(mutex);
        telling = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto d = TestDecoder::make({.frames = 441000});
    play();
    enqueue(d);
    step(4);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kTimeout, [&] { return telling; }));
    }
    player->stop();
    ASSERT_TRUE(delegate->waitFor("decoderCanceled", d));
    // Time for the change to nothing to be told out of order.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(WaitUntil([&] { return delegate->messagesNamed("nowPlayingChanged").size() >= 2; }));
    std::vector<Decoder> heard;
    for (const Message &message : delegate->messagesNamed("nowPlayingChanged"))
        heard.push_back(message.decoder);
    EXPECT_EQ(heard, (std::vector<Decoder>{d, nullptr}));
    EXPECT_EQ(player->nowPlaying(), nullptr);
}

// The delegate answers a completion by enqueuing the next item: one told after a stop would load it into the
// stopped player. The event thread is held while the decoder completes and the stop comes.
TEST_F(TransportTest, ADecoderStoppedBeforeItsCompletionIsToldIsNotToldOfIt) {
    makePlayer();
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    delegate->setOnMessage([&](const Message &message) {
        if (message.name != "decodingStarted")
            return;
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto d = TestDecoder::make({.frames = 1000});
    play();
    enqueue(d);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kTimeout, [&] { return holding; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return kmr::AudioPlayerProbe::decodingIsDone(core()); }));
    player->stop();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(delegate->waitFor("decoderCanceled", d));
    EXPECT_TRUE(delegate->messagesNamed("decodingComplete").empty()) << delegate->describe();
}

// A completion told just before a stop: the delegate is still making the next decoder when the stop (or a
// request that replaces the queue) comes, and enqueues it after. The enqueue is refused against the cancel,
// and the stopped player stays stopped; without either, the next decoder follows.
TEST_F(TransportTest, TheNextDecoderOfACompletionIsRefusedOnceTheCompletedOneIsCanceled) {
    enum Which { none, completed, next, replacement };
    const struct {
        const char *name;
        // What happens while the delegate makes the next decoder.
        std::function<void(KMRAudioPlayer &, const Decoder &replacement)> meanwhile;
        bool enqueued;
        // The decoders listed once decoding is done, and the current one.
        std::vector<Which> listed;
        Which current;
    } cases[] = {
        {"a stop", [](KMRAudioPlayer &p, const Decoder &) { p.stop(); }, false, {}, none},
        {"an immediate enqueue",
         [](KMRAudioPlayer &p, const Decoder &r) { p.enqueueDecoder(r, true); },
         false,
         {replacement},
         replacement},
        {"nothing", [](KMRAudioPlayer &, const Decoder &) {}, true, {completed, next}, completed},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        makePlayer();
        const std::vector<Decoder> decoders{nullptr, TestDecoder::make({.frames = 1000}),
                                            TestDecoder::make({.frames = 1000}), TestDecoder::make({.frames = 1000})};
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, released = false;
        std::optional<bool> answer;
        foundation::NSErrorPtr error;
        delegate->setOnMessage([&](const Message &message) {
            if (message.name != "decodingComplete" || message.decoder != decoders[completed])
                return;
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            answer = player->enqueueDecoderAfter(decoders[next], decoders[completed], &error);
            changed.notify_all();
        });
        play();
        enqueue(decoders[completed]);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, kTimeout, [&] { return holding; }));
        }
        entry.meanwhile(*player, decoders[replacement]);
        {
            std::unique_lock lock(mutex);
            released = true;
            changed.notify_all();
            ASSERT_TRUE(changed.wait_for(lock, kTimeout, [&] { return answer.has_value(); }));
        }
        EXPECT_EQ(*answer, entry.enqueued);
        EXPECT_EQ(error, nullptr);
        // The canceled decoder leaves the list and the ones to decode are taken from the queue; a next decoder
        // enqueued after a replacement stays queued behind it.
        std::vector<Decoder> expected;
        for (const Which which : entry.listed)
            expected.push_back(decoders[which]);
        EXPECT_TRUE(WaitUntil([&] { return kmr::AudioPlayerProbe::listedDecoders(core()) == expected; }))
            << delegate->describe();
        EXPECT_EQ(kmr::AudioPlayerProbe::queuedDecoderCount(core()), 0u);
        EXPECT_EQ(player->currentDecoder(), decoders[entry.current]);
        EXPECT_EQ(player->isStopped(), entry.current == none);
        delegate->setOnMessage(nullptr);
        releasePlayer();
    }
}

TEST_F(TransportTest, ADecoderOfUnknownLengthHasACurrentTimeButNoTotalAndDoesNotSeek) {
    makePlayer();
    const auto d = TestDecoder::make({.frames = 441000, .knownLength = false, .initialPosition = 44100});
    makeCurrent(d);
    EXPECT_EQ(player->playbackTime(), (KMRPlaybackTime{1.0, -1.0}));
    EXPECT_EQ(player->playbackPosition(), (KMRPlaybackPosition{44100, -1}));
    EXPECT_FALSE(player->seekToFrame(1000));
    EXPECT_FALSE(player->seekForward());
    EXPECT_FALSE(player->seekToPosition(0.5));
}

TEST_F(TransportTest, TransportMessagesFollowTheStateChanges) {
    makePlayer();
    using State = KMRAudioPlayerPlaybackState;
    const struct {
        const char *name;
        std::function<bool(KMRAudioPlayer &)> action;
        bool result;
        State state;
        std::vector<State> messages;
    } steps[] = {
        {"pause while stopped", [](KMRAudioPlayer &p) { return p.pause(); }, false, State::stopped, {}},
        {"resume while stopped", [](KMRAudioPlayer &p) { return p.resume(); }, false, State::stopped, {}},
        {"toggle while stopped",
         [](KMRAudioPlayer &p) { return p.togglePlayPauseReturningError(); },
         true,
         State::playing,
         {State::playing}},
        {"play while playing", [](KMRAudioPlayer &p) { return p.playReturningError(); }, true, State::playing, {}},
        {"toggle while playing",
         [](KMRAudioPlayer &p) { return p.togglePlayPauseReturningError(); },
         true,
         State::paused,
         {State::paused}},
        {"pause while paused", [](KMRAudioPlayer &p) { return p.pause(); }, true, State::paused, {}},
        {"resume", [](KMRAudioPlayer &p) { return p.resume(); }, true, State::playing, {State::playing}},
        {"pause", [](KMRAudioPlayer &p) { return p.pause(); }, true, State::paused, {State::paused}},
        {"play while paused",
         [](KMRAudioPlayer &p) { return p.playReturningError(); },
         true,
         State::playing,
         {State::playing}},
        {"stop", [](KMRAudioPlayer &p) { return p.stop(), true; }, true, State::stopped, {State::stopped}},
        {"stop while stopped", [](KMRAudioPlayer &p) { return p.stop(), true; }, true, State::stopped, {}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t before = delegate->messages().size();
        EXPECT_EQ(step.action(*player), step.result);
        EXPECT_EQ(player->playbackState(), step.state);
        std::vector<State> sent;
        const auto messages = delegate->messages();
        for (std::size_t i = before; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].name, "playbackStateChanged");
            EXPECT_EQ(messages[i].context, "other thread");
            sent.push_back(messages[i].state);
        }
        EXPECT_EQ(sent, step.messages);
    }
}

TEST_F(TransportTest, AFailedStartLeavesThePlayerStopped) {
    makePlayer();
    device->failNextStart(kAudioDevicePermissionsError);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(player->playReturningError(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), kAudioDevicePermissionsError);
    EXPECT_EQ(player->playbackState(), KMRAudioPlayerPlaybackState::stopped);
    EXPECT_TRUE(player->isStopped());
    EXPECT_TRUE(delegate->messages().empty());
}

// A device may render its first cycles within its start, as a sound server asks for a new stream's first
// request while it connects: the player plays from them, not from the cycles after.
TEST_F(TransportTest, ADeviceThatRendersWithinItsStartIsPlayedFromItsFirstCycle) {
    replaceDevice({.cyclesAtStart = 2});
    makePlayer();
    const auto d = TestDecoder::make({.frames = 441000});
    enqueue(d);
    ASSERT_TRUE(WaitUntil([&] { return readyToRender(); }));
    play();
    EXPECT_EQ(device->recordedFrames(), d->samples(0, 2 * kCycle));
    player->stop();
    releasePlayer();

    // An immediate enqueue's decoder starts some cycles later, once its delegate has heard of it: those
    // cycles are counted from the first.
    makePlayer();
    const auto e = TestDecoder::make({.frames = 441000, .seed = 2});
    enqueue(e, true);
    ASSERT_TRUE(WaitUntil([&] { return (flags() & kmr::AudioPlayer::Flags::readyToStart) != 0; }));
    play();
    EXPECT_TRUE(kmr::AudioPlayerProbe::startIsScheduled(core()));
}

// Paused, the engine's device is held, and stays held when the engine restarts for a configuration
// change; resumed, it plays on.
TEST_F(TransportTest, AConfigurationChangeWhilePausedKeepsTheDeviceHeld) {
    makePlayer();
    const auto d = TestDecoder::make({.frames = 441000});
    play();
    enqueue(d);
    step(4);
    ASSERT_TRUE(player->pause());
    EXPECT_TRUE(device->isPaused());
    device->raiseConfigurationChange();
    ASSERT_TRUE(delegate->waitFor("audioEngineConfigurationChange"));
    EXPECT_TRUE(device->isRunning());
    EXPECT_TRUE(device->isPaused());
    EXPECT_EQ(player->playbackState(), KMRAudioPlayerPlaybackState::paused);
    EXPECT_EQ(device->runCycles(2), 0U);
    ASSERT_TRUE(player->resume());
    EXPECT_FALSE(device->isPaused());
    step(2);
    EXPECT_EQ(device->recordedFrames(), d->samples(0, 6 * kCycle));
}

TEST_F(TransportTest, VolumeFailuresAreNaNOrAnOSStatusError) {
    makePlayer();
    EXPECT_EQ(player->volume(), 1.0f);
    EXPECT_TRUE(player->setVolume(0.5f));
    EXPECT_EQ(player->volume(), 0.5f);
    EXPECT_TRUE(player->setVolume(0.25f, 2));
    EXPECT_EQ(player->volumeForChannel(2), 0.25f);
    // The device has two channels.
    EXPECT_TRUE(std::isnan(player->volumeForChannel(3)));
    foundation::NSErrorPtr error;
    EXPECT_FALSE(player->setVolume(1.5f, 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), kAudioUnitErr_InvalidParameterValue);
}

TEST_F(TransportTest, ADeviceRateChangeRewiresTheMixerToTheOutputAndPlaysOn) {
    makePlayer();
    const auto d = TestDecoder::make({.frames = 441000});
    play();
    enqueue(d);
    step(10);
    device->setSampleRate(48000);
    ASSERT_TRUE(delegate->waitFor("audioEngineConfigurationChange"));
    EXPECT_EQ(delegate->messagesNamed("audioEngineConfigurationChange")[0].context, "other thread");
    EXPECT_EQ(player->mainMixerNode()->outputFormatForBus(0)->sampleRate(), 48000);
    EXPECT_TRUE(player->engineIsRunning());
    EXPECT_EQ(player->playbackState(), KMRAudioPlayerPlaybackState::playing);
    step(10);
    const auto recorded = device->recordedFrames();
    EXPECT_EQ(Slice(recorded, 0, 10 * kCycle), d->samples(0, 10 * kCycle));
    // The mixer resamples the rest: it is there, and no gap (the resampler's start aside).
    std::size_t silent = 0;
    for (std::size_t i = 10 * kCycle + 64; i < 20 * kCycle; ++i)
        silent += recorded[0][i] == 0.0f;
    EXPECT_LT(silent, 4U);

    // A change that keeps the rate and channels restarts the engine and leaves the connection.
    const auto connection = player->mainMixerNode()->outputFormatForBus(0);
    device->raiseConfigurationChange();
    ASSERT_TRUE(delegate->waitFor("audioEngineConfigurationChange", nullptr, 2));
    EXPECT_EQ(player->mainMixerNode()->outputFormatForBus(0), connection);
    EXPECT_TRUE(player->engineIsRunning());
}

// "0x…" of every address as "0x".
std::string WithoutAddresses(const std::string &text) {
    return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0x");
}

TEST_F(TransportTest, TheGraphDescriptionFollowsTheNodesToTheDevice) {
    makePlayer();
    const oslog::Logger log("org.lyrafon.Tests", "Graph");
    oslog::CaptureSink capture;
    player->logProcessingGraphDescription(log, oslog::Level::info);
    std::vector<oslog::Entry> described;
    for (const auto &entry : capture.entries())
        if (entry.category == "Graph")
            described.push_back(entry);
    ASSERT_EQ(described.size(), 1U);
    EXPECT_EQ(described[0].level, oslog::Level::info);
    EXPECT_EQ(WithoutAddresses(described[0].message),
              "<AudioPlayer: 0x> audio processing graph:\n"
              "→ <AVAudioSourceNode: 0x>\n"
              "    <AVAudioFormat 0x: 2 ch @ 44100 Hz, Float32, deinterleaved [no channel layout]>\n"
              "→ <AVAudioMixerNode: 0x>\n"
              "→ <AVAudioOutputNode: 0x>\n"
              "↓ \"Virtual Output\"");

    // Without a device the name cannot be read.
    capture.clear();
    coreaudio::AudioDeviceRegistry::shared().removeDevice(device->objectID());
    player->logProcessingGraphDescription(log, oslog::Level::info);
    EXPECT_TRUE(capture.contains(
        oslog::Level::error, "AudioObjectGetPropertyData (kAudioObjectPropertyName, kAudioObjectPropertyScopeOutput, "
                             "kAudioObjectPropertyElementMain) failed: 560947818 '!obj'"));
    std::size_t descriptions = 0;
    for (const auto &entry : capture.entries()) {
        if (entry.category == "Graph") {
            ++descriptions;
            EXPECT_TRUE(entry.message.ends_with("\n↓ \"(null)\""));
        }
    }
    EXPECT_EQ(descriptions, 1U);
}

} // namespace
} // namespace player_tests
