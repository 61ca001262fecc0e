#include "tests/engine/player/PlayerTestSupport.h"

#include "engine/decoding/KMRAudioDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace player_tests {
namespace {

using State = KMRAudioPlayerPlaybackState;

// Holds a decoder's reads until it is opened; a read that waits past the timeout goes on all the same.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kTimeout, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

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
    auto gate = std::make_shared<Gate>();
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

} // namespace
} // namespace player_tests
