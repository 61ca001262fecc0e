#include "tests/engine/player/PlayerTestSupport.h"

#include "engine/decoding/KMRAudioDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace player_tests {
namespace {

using State = KMRAudioPlayerPlaybackState;

class PlaybackStateTest : public PlayerTest {
protected:
    // The playback states the delegate has been told, in order.
    std::vector<State> told() const {
        std::vector<State> states;
        for (const Message &message : delegate->messagesNamed("playbackStateChanged"))
            states.push_back(message.state);
        return states;
    }
    // Whether the delegate was told last that the player stopped, or told nothing.
    bool toldStoppedLast() const {
        const std::vector<State> states = told();
        return states.empty() || states.back() == State::stopped;
    }
};

// A decoder that fails at its first read, as a damaged file does.
std::shared_ptr<TestDecoder> FailingDecoder(TestDecoder::Options options = {}) {
    options.frames = 441000;
    options.failAtChunk = 1;
    return TestDecoder::make(std::move(options));
}

// A play starts the engine and tells of it once the engine lock is released. The decoder it plays fails at its
// first read meanwhile, and the event thread, finding nothing left, stops the engine and tells of that too. The
// caller is held inside the message of the start until the failure's stop is made and its message sent, or
// waiting for this one: the delegate hears last that the player stopped, and a stop afterwards finds it told so.
TEST_F(PlaybackStateTest, AFailureStoppingThePlayerWhileItsStartIsToldIsToldLast) {
    makePlayer();
    auto gate = std::make_shared<ReadGate>();
    const auto d = FailingDecoder({.onDecode = [gate](int) { gate->wait(); }});
    auto armed = std::make_shared<std::atomic<bool>>(true);
    delegate->setOnMessage([this, gate, armed](const Message &message) {
        if (message.name != "playbackStateChanged" || message.state != State::playing ||
            message.context != "other thread" || !armed->exchange(false))
            return;
        gate->open();
        // Every message recorded by now is another thread's: this one is recorded once it returns.
        EXPECT_TRUE(WaitUntil([&] {
            return player->isStopped() && (!delegate->messagesNamed("playbackStateChanged").empty() ||
                                           kmr::AudioPlayerProbe::playbackStateTellHasWaiters(core()));
        }));
    });
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->playDecoder(d, &error)) << (error ? error->description() : "");
    EXPECT_FALSE(armed->load());
    ASSERT_TRUE(delegate->waitFor("decodingAborted", d));
    EXPECT_TRUE(WaitUntil([&] { return told().size() >= 2; })) << delegate->describe();
    EXPECT_EQ(told(), (std::vector<State>{State::playing, State::stopped})) << delegate->describe();
    EXPECT_TRUE(player->isStopped());
    EXPECT_EQ(player->currentDecoder(), nullptr);

    player->stop();
    EXPECT_EQ(told(), (std::vector<State>{State::playing, State::stopped})) << delegate->describe();
}

// A play enqueues its decoder, then starts the engine. The decoder fails at its first read in between and its
// failure is handled before the start: the event thread found nothing left and no engine to stop. The caller is
// held in the enqueue's log line (which describes the decoder) until the event thread has done with the failure,
// as a record made after it shows: the play then starts nothing, and nothing is told.
TEST_F(PlaybackStateTest, ADecoderWhoseFailureWasHandledBeforeItsPlayStartsNothing) {
    makePlayer();
    const auto caller = std::this_thread::get_id();
    auto armed = std::make_shared<std::atomic<bool>>(true);
    auto handled = std::make_shared<std::atomic<bool>>(false);
    const auto d = FailingDecoder({.onDescribe = [this, caller, armed, handled] {
        if (std::this_thread::get_id() != caller || !armed->exchange(false))
            return;
        kmr::AudioPlayerProbe::signalDecodingThread(core());
        if (!delegate->waitFor("decodingAborted"))
            return;
        // The failed decoder has left the list: the decoding thread writes nothing more.
        kmr::AudioPlayerProbe::submitDecodingErrorEvent(core(),
                                                        foundation::NSError::make(KMRAudioDecoderErrorDomain, 1));
        handled->store(delegate->waitFor("encounteredError"));
    }});
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->playDecoder(d, &error)) << (error ? error->description() : "");
    ASSERT_TRUE(handled->load()) << delegate->describe();
    EXPECT_EQ(player->playbackState(), State::stopped);
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(player->currentDecoder(), nullptr);
    EXPECT_TRUE(told().empty()) << delegate->describe();
}

// A play starts the engine and tells of it. While it is told, the device's configuration changes and the engine,
// restarted for the change, cannot start: the player has stopped. The caller is held inside the message of the
// start until the failed restart has sent its error, or waits to tell of the stop: the delegate hears last that
// the player stopped, and a stop afterwards finds it told so.
TEST_F(PlaybackStateTest, AFailedRestartForAConfigurationChangeIsToldLast) {
    makePlayer();
    auto armed = std::make_shared<std::atomic<bool>>(true);
    delegate->setOnMessage([this, armed](const Message &message) {
        if (message.name != "playbackStateChanged" || message.state != State::playing ||
            message.context != "other thread" || !armed->exchange(false))
            return;
        device->failNextStart(kAudioDevicePermissionsError);
        device->raiseConfigurationChange();
        // Every message recorded by now is another thread's: this one is recorded once it returns.
        EXPECT_TRUE(WaitUntil([&] {
            return player->isStopped() && (!delegate->messagesNamed("encounteredError").empty() ||
                                           kmr::AudioPlayerProbe::playbackStateTellHasWaiters(core()));
        }));
    });
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->playReturningError(&error)) << (error ? error->description() : "");
    EXPECT_FALSE(armed->load());
    ASSERT_TRUE(delegate->waitFor("encounteredError"));
    EXPECT_EQ(delegate->messagesNamed("encounteredError")[0].error->code(), kAudioDevicePermissionsError);
    EXPECT_EQ(told(), (std::vector<State>{State::playing, State::stopped})) << delegate->describe();
    EXPECT_TRUE(player->isStopped());
    EXPECT_FALSE(device->isRunning());

    player->stop();
    EXPECT_EQ(told(), (std::vector<State>{State::playing, State::stopped})) << delegate->describe();
}

// A caller that saw a decoder loaded, the player playing or paused, plays or toggles rather than play something
// new. The decoder fails at its first read, and its failure stops the player before the play or the toggle: they
// start nothing, answer false without an error and tell nothing, the delegate having heard last that the player
// stopped. With a decoder loaded while stopped they start as play and toggle do.
TEST_F(PlaybackStateTest, APlayOrToggleOfWhatWasLoadedStartsNothingOnceItsFailureStoppedThePlayer) {
    makePlayer();
    const struct {
        const char *name;
        bool (KMRAudioPlayer::*start)(foundation::NSErrorPtr *);
    } starts[] = {{"play", &KMRAudioPlayer::playLoadedReturningError},
                  {"toggle", &KMRAudioPlayer::togglePlayPauseLoadedReturningError}};
    for (const auto &start : starts) {
        for (const bool paused : {false, true}) {
            SCOPED_TRACE(std::string(start.name) + (paused ? " while paused" : " while playing"));
            auto gate = std::make_shared<ReadGate>();
            const auto d = FailingDecoder({.onDecode = [gate](int) { gate->wait(); }});
            ASSERT_TRUE(player->playDecoder(d));
            if (paused) {
                ASSERT_TRUE(player->pause());
            }
            ASSERT_TRUE(WaitUntil([&] { return player->isReady(); }));
            ASSERT_FALSE(player->isStopped());
            gate->open();
            ASSERT_TRUE(delegate->waitFor("decodingAborted", d));
            ASSERT_TRUE(WaitUntil([&] { return player->isStopped() && toldStoppedLast(); })) << delegate->describe();
            const std::size_t toldBefore = told().size();
            foundation::NSErrorPtr error;
            EXPECT_FALSE(((*player).*start.start)(&error));
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(player->playbackState(), State::stopped);
            EXPECT_FALSE(device->isRunning());
            EXPECT_EQ(told().size(), toldBefore) << delegate->describe();
        }
    }
    // Last: the decoders loaded here leave audio that only rendering would drain, and the failing ones would
    // wait behind it.
    for (const auto &start : starts) {
        SCOPED_TRACE(std::string(start.name) + " with a decoder loaded while stopped");
        ASSERT_TRUE(enqueue(TestDecoder::make({.frames = 441000})));
        foundation::NSErrorPtr error;
        EXPECT_TRUE(((*player).*start.start)(&error)) << (error ? error->description() : "");
        EXPECT_EQ(player->playbackState(), State::playing);
        EXPECT_TRUE(device->isRunning());
        EXPECT_EQ(told().back(), State::playing);
        player->stop();
    }
}

// Plays of decoders that fail at their first read or as they open, seeks near their end, the pause of a skip
// followed by the load or the play of its target, and stops, a few of them at a time in a random order without
// waiting between them, for a few seconds. After each stop the player is stopped and has told so; once the
// failures of a round are handled it is stopped with nothing current or playing, and has told so last. The
// device plays in real time: a play that cancels a decoder has the render callback drain what that one left.
TEST_F(PlaybackStateTest, FailingPlaysSeeksSkipsAndStopsLeaveThePlayerStopped) {
    replaceDevice({.format = {44100, 2, 0}, .paced = true});
    makePlayer();
    std::mt19937 random(7);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    const auto play = [&](Decoder decoder, bool opens) {
        foundation::NSErrorPtr error;
        EXPECT_EQ(player->playDecoder(std::move(decoder), &error), opens);
        EXPECT_EQ(error == nullptr, opens) << (error ? error->description() : "");
    };
    const auto settled = [&] {
        return kmr::AudioPlayerProbe::queuedDecoderCount(core()) == 0 &&
               kmr::AudioPlayerProbe::listedDecoders(core()).empty() && player->isStopped() &&
               player->nowPlaying() == nullptr && toldStoppedLast();
    };
    for (int round = 1; round <= 400 && std::chrono::steady_clock::now() < deadline; ++round) {
        std::string steps;
        for (int count = 1 + int(random() % 4); count > 0; --count) {
            switch (random() % 6) {
            case 0:
                steps += "play, ";
                play(FailingDecoder(), true);
                break;
            case 1:
                steps += "play of one that does not open, ";
                play(TestDecoder::make({.failOpen = true}), false);
                break;
            case 2:
                steps += "seek, ";
                player->seekToPosition(0.99);
                break;
            case 3:
                steps += "skip while paused, ";
                player->pause();
                EXPECT_TRUE(player->enqueueDecoder(FailingDecoder(), true));
                break;
            case 4:
                steps += "skip while playing, ";
                player->pause();
                play(FailingDecoder(), true);
                break;
            default:
                steps += "stop, ";
                player->stop();
                EXPECT_TRUE(player->isStopped()) << "round " << round << ": " << steps;
                EXPECT_TRUE(toldStoppedLast()) << "round " << round << ": " << steps;
                break;
            }
        }
        ASSERT_TRUE(WaitUntil(settled)) << "round " << round << ": " << steps << "state "
                                        << debugDescription(player->playbackState()) << ", "
                                        << delegate->describe();
    }
}

} // namespace
} // namespace player_tests
