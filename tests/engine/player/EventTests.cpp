#include "tests/engine/player/PlayerTestSupport.h"

#include "engine/player/AudioPlayerInternal.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <mutex>

namespace player_tests {
namespace {

class EventTest : public PlayerTest {
protected:
    // The messages as "name context", the decoder's index appended.
    std::vector<std::string> sequence(const std::vector<Decoder> &decoders) const {
        std::vector<std::string> found;
        for (const Message &message : delegate->messages()) {
            std::string entry = message.name;
            for (std::size_t i = 0; i < decoders.size(); ++i)
                if (message.decoder == decoders[i])
                    entry += " " + std::to_string(i);
            found.push_back(entry + " (" + message.context + ")");
        }
        return found;
    }

    // Holds the event thread inside a delegate call until released. Shared with the delegate, which
    // may still be leaving the call, or be sent more messages, once the test is done with it.
    struct EventThreadHold {
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> armed{true};
    };
    std::shared_ptr<EventThreadHold> holdEventThreadOn(const std::string &name) {
        auto hold = std::make_shared<EventThreadHold>();
        delegate->setOnMessage([hold, name](const Message &message) {
            if (message.name == name && hold->armed.exchange(false)) {
                hold->entered.set_value();
                hold->released.wait();
            }
        });
        return hold;
    }
};

TEST_F(EventTest, MessagesForOneDecoderComeInOrderEachFromItsPlace) {
    // Paced, with the output's latency ahead of rendering, as hardware plays.
    replaceDevice({.format = {44100, 2, 0}, .latency = 4410, .paced = true});
    makePlayer();
    // Longer than the latency, shorter than the ring.
    const auto d = TestDecoder::make({.frames = 16000});
    enqueue(d);
    ASSERT_TRUE(delegate->waitFor("decodingComplete"));
    play();
    ASSERT_TRUE(delegate->waitFor("endOfAudio"));
    // Each context in its order. The contexts interleave by the host times, which a loaded machine may
    // deliver late, yet each start and end is foretold before it is heard. The play tells of itself on
    // the caller's thread once the engine runs, and the event thread may foretell the start first.
    const std::vector<std::string> all = sequence({d});
    std::map<std::string, std::vector<std::string>> byContext;
    for (const std::string &entry : all)
        byContext[entry.substr(entry.find('('))].push_back(entry);
    EXPECT_EQ(byContext["(event thread)"], (std::vector<std::string>{
                                               "decodingStarted 0 (event thread)",
                                               // Not playing yet: now playing at once.
                                               "nowPlayingChanged 0 (event thread)",
                                               "decodingComplete 0 (event thread)",
                                               "renderingWillStart 0 (event thread)",
                                               "renderingWillComplete 0 (event thread)",
                                           }));
    EXPECT_EQ(byContext["(other thread)"], (std::vector<std::string>{"playbackStateChanged (other thread)"}));
    EXPECT_EQ(byContext["(events queue)"], (std::vector<std::string>{
                                               "renderingStarted 0 (events queue)",
                                               "renderingComplete 0 (events queue)",
                                               "nowPlayingChanged (events queue)",
                                               "endOfAudio (events queue)",
                                           }));
    const auto at = [&](const std::string &entry) { return std::ranges::find(all, entry) - all.begin(); };
    EXPECT_LT(at("renderingWillStart 0 (event thread)"), at("renderingStarted 0 (events queue)"));
    EXPECT_LT(at("renderingWillComplete 0 (event thread)"), at("renderingComplete 0 (events queue)"));
}

// The event thread may take the records of a whole item at once, as when it slept through them on a loaded
// machine: every host time is past, and each timed message may run as soon as it is scheduled. The delegate
// still hears the item's start and end foretold before it hears them, and the end of audio last. Inside
// each foretelling the event thread waits until the events queue has run what was due by then, so that a
// timed message scheduled ahead of its foretelling would be heard first.
TEST_F(EventTest, AnItemToldLateIsForetoldBeforeItStartsAndEnds) {
    // Stepped, with host times long past.
    makePlayer();
    const auto hold = std::make_shared<EventThreadHold>();
    const auto queue = delegate->eventsQueue;
    delegate->setOnMessage([hold, queue](const Message &message) {
        if (message.name == "decodingComplete" && hold->armed.exchange(false)) {
            hold->entered.set_value();
            hold->released.wait();
        } else if (message.name == "renderingWillStart" || message.name == "renderingWillComplete") {
            auto ran = std::make_shared<std::promise<void>>();
            auto caughtUp = ran->get_future();
            queue->asyncAfter(dispatch::DispatchTime::now(), [ran] { ran->set_value(); });
            caughtUp.wait();
        }
    });
    const auto d = TestDecoder::make({.frames = 3000});
    enqueue(d);
    hold->entered.get_future().wait();
    // Played to its end, the ring run dry, while the event thread is held: it has foretold nothing.
    play();
    bool heard = WaitUntil([&] { return device->isRunning(); });
    auto &ring = kmr::AudioPlayerProbe::audioRing(core());
    for (int cycles = 0; heard && ring.availableFrames() > 0 && cycles < 100; ++cycles)
        device->runCycles(1);
    device->runCycles(1);
    heard = heard && ring.availableFrames() == 0;
    hold->release.set_value();
    ASSERT_TRUE(heard);
    ASSERT_TRUE(delegate->waitFor("endOfAudio"));
    EXPECT_EQ(sequence({d}), (std::vector<std::string>{
                                 "decodingStarted 0 (event thread)",
                                 "nowPlayingChanged 0 (event thread)",
                                 // Told while the event thread was held in the decoding completion.
                                 "playbackStateChanged (other thread)",
                                 "decodingComplete 0 (event thread)",
                                 "renderingWillStart 0 (event thread)",
                                 "renderingStarted 0 (events queue)",
                                 "renderingWillComplete 0 (event thread)",
                                 "renderingComplete 0 (events queue)",
                                 "nowPlayingChanged (events queue)",
                                 "endOfAudio (events queue)",
                             }));
}

TEST_F(EventTest, TheEndOfTheQueueIsReportedOrStopsThePlayer) {
    for (const bool endOfAudio : {true, false}) {
        SCOPED_TRACE(endOfAudio ? "with audioPlayerEndOfAudio" : "without");
        device->stopAllIO();
        makePlayer(endOfAudio ? KMRAudioPlayerDelegate::AllMethods
                              : KMRAudioPlayerDelegate::AllMethods & ~KMRAudioPlayerDelegate::EndOfAudio);
        const auto d = TestDecoder::make({.frames = 3000});
        play();
        enqueue(d);
        ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("renderingComplete").empty(); }));
        ASSERT_TRUE(delegate->waitFor(endOfAudio ? "endOfAudio" : "playbackStateChanged", nullptr, endOfAudio ? 1 : 2));
        // The end is told last, from the events queue.
        std::vector<Message> fromQueue;
        for (const Message &message : delegate->messages())
            if (message.context == "events queue")
                fromQueue.push_back(message);
        ASSERT_GE(fromQueue.size(), 3U);
        const std::vector<std::string> tail = {fromQueue[fromQueue.size() - 3].name,
                                               fromQueue[fromQueue.size() - 2].name, fromQueue.back().name};
        EXPECT_EQ(tail, (std::vector<std::string>{"renderingComplete", "nowPlayingChanged",
                                                  endOfAudio ? "endOfAudio" : "playbackStateChanged"}));
        EXPECT_EQ(player->engineIsRunning(), endOfAudio);
        EXPECT_EQ(player->playbackState(),
                  endOfAudio ? KMRAudioPlayerPlaybackState::playing : KMRAudioPlayerPlaybackState::stopped);
        if (!endOfAudio) {
            EXPECT_EQ(fromQueue.back().state, KMRAudioPlayerPlaybackState::stopped);
        }
        releasePlayer();
    }
}

TEST_F(EventTest, AnAbortedSoleDecoderStopsThePlayerAStoppedOneOnlyLeavesNowPlaying) {
    makePlayer();
    const auto failing = TestDecoder::make({.frames = 100000, .failAtChunk = 12});
    play();
    enqueue(failing);
    // Heard first: the event thread takes frames-rendered records at its polls, and a decoder already
    // canceled by then is not announced; steps outrun the polls.
    step(1);
    ASSERT_TRUE(delegate->waitFor("renderingStarted"));
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("decodingAborted").empty(); }));
    ASSERT_TRUE(delegate->waitFor("playbackStateChanged", nullptr, 2));
    auto names = delegate->names({failing});
    ASSERT_GE(names.size(), 3U) << delegate->describe();
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"decodingAborted 0", "nowPlayingChanged", "playbackStateChanged"}))
        << delegate->describe();
    const auto aborted = delegate->messagesNamed("decodingAborted")[0];
    EXPECT_EQ(aborted.context, "event thread");
    ASSERT_TRUE(aborted.error);
    EXPECT_EQ(aborted.error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_GT(aborted.frames, 0);
    EXPECT_FALSE(player->engineIsRunning());
    releasePlayer();

    makePlayer();
    const auto stopped = TestDecoder::make({.frames = 100000});
    play();
    enqueue(stopped);
    // Both: the timed block of a host time already past may run before the will-start message is sent.
    ASSERT_TRUE(stepUntil([&] {
        return !delegate->messagesNamed("renderingStarted").empty() &&
               !delegate->messagesNamed("renderingWillStart").empty();
    }));
    player->stop();
    ASSERT_TRUE(delegate->waitFor("nowPlayingChanged", nullptr, 2));
    names = delegate->names({stopped});
    // The stop's own state change comes from the caller, the cancellation from the event thread once the
    // decoding thread has seen it: the two streams have no order between them on a busy machine.
    std::vector<std::string> last(names.end() - 3, names.end());
    const auto state = std::ranges::find(last, "playbackStateChanged");
    ASSERT_NE(state, last.end()) << delegate->describe();
    last.erase(state);
    EXPECT_EQ(last, (std::vector<std::string>{"decoderCanceled 0", "nowPlayingChanged"})) << delegate->describe();
    EXPECT_EQ(delegate->messagesNamed("playbackStateChanged").size(), 2U);
}

TEST_F(EventTest, TimedBlocksOfACanceledDecoderSendNothing) {
    oslog::CaptureSink log;
    // Far enough ahead that the stop below comes before the rendering starts also on a loaded machine,
    // where the will-start message may take a second to arrive.
    replaceDevice(inTheFuture(4s));
    makePlayer();
    const auto d = TestDecoder::make({.frames = 100000});
    play();
    enqueue(d);
    step(2);
    ASSERT_TRUE(delegate->waitFor("renderingWillStart", d));
    player->stop();
    ASSERT_TRUE(delegate->waitFor("decoderCanceled", d));
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.message.ends_with("canceled after rendering will start notification");
    }));
    EXPECT_TRUE(delegate->messagesNamed("renderingStarted").empty());
}

// The decoding thread reports a cancellation on each of its passes until the event thread has taken the
// state off the list: the reports after the first find no state, which the engine expects.
TEST_F(EventTest, ACancellationReportedAgainIsNoError) {
    oslog::CaptureSink log;
    makePlayer();
    const auto hold = holdEventThreadOn("decodingStarted");
    const auto d = TestDecoder::make({.frames = 100000});
    enqueue(d);
    hold->entered.get_future().wait();
    const auto sequenceNumber = kmr::AudioPlayerProbe::sequenceNumberOf(core(), d);
    player->stop();
    // Two reports wait for the held event thread: each is a command, an event number and a sequence number.
    auto &decoding = kmr::AudioPlayerProbe::decodingEvents(core());
    constexpr std::size_t kReport = sizeof(std::uint32_t) + 2 * sizeof(std::uint64_t);
    const bool reportedTwice = WaitUntil([&] {
        kmr::AudioPlayerProbe::signalDecodingThread(core());
        return decoding.capacity() - decoding.freeSpace() >= 2 * kReport;
    });
    hold->release.set_value();
    ASSERT_TRUE(reportedTwice);
    ASSERT_TRUE(delegate->waitFor("decoderCanceled", d));
    const std::string line =
        "Decoder state with sequence number " + std::to_string(sequenceNumber) + " missing for decoder canceled event";
    ASSERT_TRUE(log.waitFor([&](const oslog::Entry &entry) { return entry.message == line; }));
    EXPECT_TRUE(log.contains(oslog::Level::debug, line));
    EXPECT_FALSE(log.contains(oslog::Level::error, line));
    EXPECT_EQ(delegate->messagesNamed("decoderCanceled").size(), 1U);
}

// Records made in the order decoding started (10), frames rendered (11), decoding complete (12)
// are handled in that order, though the event thread finds the rendering ring's record waiting.
TEST_F(EventTest, RecordsOfBothRingsAreHandledInTheOrderTheyWereMade) {
    makePlayer();
    const auto hold = holdEventThreadOn("decodingStarted");
    const auto d = TestDecoder::make({.frames = 100000});
    enqueue(d);
    hold->entered.get_future().wait();
    // The event thread is held; the engine is stopped, so the test may write the rendering ring, and
    // the decoding thread sleeps with a full ring.
    // Some of the decoder's audio is there to be counted as rendered.
    ASSERT_TRUE(WaitUntil([&] { return kmr::AudioPlayerProbe::audioRing(core()).freeSpace() < 2048; }));
    const auto sequenceNumber = kmr::AudioPlayerProbe::sequenceNumberOf(core(), d);
    auto &decoding = kmr::AudioPlayerProbe::decodingEvents(core());
    auto &rendering = kmr::AudioPlayerProbe::renderingEvents(core());
    ASSERT_TRUE(rendering.writeValues(std::uint32_t(kmr::framesRendered), std::uint64_t(11),
                                      std::uint64_t(5'000'000'000), 1.0, std::uint32_t(100), std::uint32_t(512),
                                      std::uint32_t(0), std::uint64_t(0)));
    ASSERT_TRUE(decoding.writeValues(std::uint32_t(kmr::decodingStarted), std::uint64_t(10), sequenceNumber));
    ASSERT_TRUE(decoding.writeValues(std::uint32_t(kmr::decodingComplete), std::uint64_t(12), sequenceNumber));
    hold->release.set_value();
    ASSERT_TRUE(delegate->waitFor("decodingComplete", d));
    std::vector<std::string> fromEventThread;
    for (const Message &message : delegate->messages())
        if (message.context == "event thread" && message.name != "nowPlayingChanged")
            fromEventThread.push_back(message.name);
    EXPECT_EQ(fromEventThread, (std::vector<std::string>{"decodingStarted", "decodingStarted", "renderingWillStart",
                                                         "decodingComplete"}))
        << delegate->describe();
    ASSERT_EQ(delegate->messagesNamed("renderingWillStart").size(), 1U);
    EXPECT_EQ(delegate->messagesNamed("renderingWillStart")[0].hostTime, 5'000'000'000U);
}

// The decoding thread flags a decoder's completion before it writes the record that tells of it. A decoder
// whose last read finds nothing more, all of whose audio is rendered before that read ends, leaves the list
// on the frames-rendered records taken before the decoding-complete record. The delegate still hears of the
// completion, once and before the decoder's end, and what it enqueues then plays before the end of audio.
TEST_F(EventTest, ACompletionFlaggedAfterTheLastFramesWereRenderedIsToldBeforeTheEnd) {
    oslog::CaptureSink log;
    makePlayer();
    struct LastRead {
        std::atomic<bool> reached{false};
        std::promise<void> end;
        std::shared_future<void> ended = end.get_future().share();
    };
    const auto lastRead = std::make_shared<LastRead>();
    // Two whole chunks: the third read finds nothing and completes the decoder.
    const auto d = TestDecoder::make(
        {.frames = 2 * std::int64_t(kmr::AudioPlayer::kChunkFrames), .seed = 1, .onDecode = [lastRead](int call) {
             if (call == 3) {
                 lastRead->reached = true;
                 lastRead->ended.wait();
             }
         }});
    const auto e = TestDecoder::make({.frames = 3000, .seed = 2});
    const auto hold = std::make_shared<EventThreadHold>();
    delegate->setOnMessage([this, hold, d, e](const Message &message) {
        if (message.name == "decodingStarted" && message.decoder == d && hold->armed.exchange(false)) {
            hold->entered.set_value();
            hold->released.wait();
        }
        // As the application's player goes on with its sequence.
        if (message.name == "decodingComplete" && message.decoder == d) {
            EXPECT_TRUE(player->enqueueDecoderAfter(e, d));
        }
    });
    play();
    enqueue(d);
    hold->entered.get_future().wait();
    // Both held threads are let go before anything is asserted.
    constexpr std::size_t kFrames = 2 * kmr::AudioPlayer::kChunkFrames;
    auto &ring = kmr::AudioPlayerProbe::audioRing(core());
    const bool reached = WaitUntil([&] { return lastRead->reached.load(); });
    const std::size_t inRing = ring.availableFrames();
    // Rendered to its last frame while the event thread is held: step() would wait for it.
    const std::size_t cycles = reached ? device->runCycles(kFrames / kCycle) : 0;
    const std::size_t leftInRing = ring.availableFrames();
    lastRead->end.set_value();
    auto &decoding = kmr::AudioPlayerProbe::decodingEvents(core());
    const bool completionWritten = WaitUntil([&] { return decoding.freeSpace() < decoding.capacity(); });
    hold->release.set_value();
    ASSERT_TRUE(reached);
    ASSERT_EQ(inRing, kFrames);
    ASSERT_EQ(cycles, kFrames / kCycle);
    ASSERT_EQ(leftInRing, 0U);
    ASSERT_TRUE(completionWritten);

    ASSERT_TRUE(stepUntil([&] {
        return !delegate->messagesNamed("renderingComplete").empty() &&
               delegate->messagesNamed("renderingComplete").back().decoder == e;
    })) << delegate->describe();
    ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();
    const auto names = delegate->names({d, e});
    const auto at = [&](const std::string &name) { return std::ranges::find(names, name) - names.begin(); };
    EXPECT_EQ(std::ranges::count(names, "decodingComplete 0"), 1) << delegate->describe();
    EXPECT_LT(at("decodingComplete 0"), at("renderingWillComplete 0")) << delegate->describe();
    EXPECT_LT(at("decodingComplete 0"), at("renderingComplete 0")) << delegate->describe();
    EXPECT_LT(at("renderingComplete 1"), at("endOfAudio")) << delegate->describe();
    EXPECT_EQ(std::ranges::count(names, "endOfAudio"), 1) << delegate->describe();
    EXPECT_FALSE(log.contains(oslog::Level::error, "missing for decoding complete event"));
    EXPECT_EQ(Slice(device->recordedFrames(), 0, kFrames), d->samples(0, kFrames));
    delegate->setOnMessage(nullptr);
}

// A decoder of whole chunks learns it is complete only on a further, empty read. When that read ends after
// all its audio was rendered and the records that counted it were taken, the ring has run dry: the silent
// cycles write no record, and the decoder ends as its decoding-complete record is handled. A last item
// then still ends the audio; the decoders after one play on to theirs.
TEST_F(EventTest, ACompletionFlaggedAfterAllItsAudioWasCountedEndsTheDecoder) {
    enum class Next { none, enqueuedOnCompletion, queuedAhead };
    for (const Next next : {Next::none, Next::enqueuedOnCompletion, Next::queuedAhead}) {
        SCOPED_TRACE(next == Next::none          ? "last item"
                     : next == Next::queuedAhead ? "next queued ahead"
                                                 : "next enqueued on completion");
        oslog::CaptureSink log;
        device->stopAllIO();
        makePlayer();
        struct LastRead {
            std::atomic<bool> reached{false};
            std::promise<void> end;
            std::shared_future<void> ended = end.get_future().share();
        };
        const auto lastRead = std::make_shared<LastRead>();
        constexpr std::size_t kFrames = 2 * kmr::AudioPlayer::kChunkFrames;
        const auto d = TestDecoder::make({.frames = std::int64_t(kFrames), .seed = 1, .onDecode = [lastRead](int call) {
                                              if (call == 3) {
                                                  lastRead->reached = true;
                                                  lastRead->ended.wait();
                                              }
                                          }});
        const auto e = TestDecoder::make({.frames = 3000, .seed = 2});
        delegate->setOnMessage([this, next, d, e](const Message &message) {
            if (next == Next::enqueuedOnCompletion && message.name == "decodingComplete" && message.decoder == d) {
                EXPECT_TRUE(player->enqueueDecoderAfter(e, d));
            }
        });
        play();
        enqueue(d);
        if (next == Next::queuedAhead)
            enqueue(e);
        const bool reached = WaitUntil([&] { return lastRead->reached.load() && device->isRunning(); });
        auto &ring = kmr::AudioPlayerProbe::audioRing(core());
        const std::size_t inRing = ring.availableFrames();
        const std::size_t cycles = reached ? device->runCycles(kFrames / kCycle) : 0;
        // Every record of those cycles handled: an error record made after them is handled after them (the
        // decoding thread, held in its read, writes nothing meanwhile).
        auto &rendering = kmr::AudioPlayerProbe::renderingEvents(core());
        const bool counted = WaitUntil([&] {
            kmr::AudioPlayerProbe::signalEventThread(core());
            return rendering.freeSpace() == rendering.capacity();
        });
        kmr::AudioPlayerProbe::submitDecodingErrorEvent(core(), kmr::InternalError());
        const bool handled = delegate->waitFor("encounteredError");
        lastRead->end.set_value();
        ASSERT_TRUE(reached);
        ASSERT_EQ(inRing, kFrames);
        ASSERT_EQ(cycles, kFrames / kCycle);
        ASSERT_TRUE(counted);
        ASSERT_TRUE(handled);

        if (next != Next::none) {
            ASSERT_TRUE(stepUntil([&] {
                return e->decodeCalls() > 0 && kmr::AudioPlayerProbe::decodingIsDone(core()) &&
                       ring.availableFrames() == 0;
            })) << delegate->describe();
        }
        ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();
        ASSERT_TRUE(delegate->waitFor("renderingWillComplete", d)) << delegate->describe();
        const auto names = delegate->names({d, e});
        const auto at = [&](const std::string &name) { return std::ranges::find(names, name) - names.begin(); };
        EXPECT_EQ(std::ranges::count(names, "decodingComplete 0"), 1) << delegate->describe();
        EXPECT_LT(at("decodingComplete 0"), at("renderingWillComplete 0")) << delegate->describe();
        // Foretold before it is heard, though the host times are past.
        EXPECT_LT(at("renderingWillComplete 0"), at("renderingComplete 0")) << delegate->describe();
        EXPECT_LT(at("renderingComplete 0"), at("endOfAudio")) << delegate->describe();
        if (next != Next::none) {
            EXPECT_LT(at("renderingComplete 0"), at("renderingComplete 1")) << delegate->describe();
            EXPECT_LT(at("renderingComplete 1"), at("endOfAudio")) << delegate->describe();
        }
        EXPECT_EQ(std::ranges::count(names, "endOfAudio"), 1) << delegate->describe();
        // It ends where its last frame was heard, not when its completion came to be known.
        const auto hostTimeOf = [&](const std::string &name) {
            for (const Message &message : delegate->messagesNamed(name))
                if (message.decoder == d)
                    return message.hostTime;
            return std::uint64_t(0);
        };
        const auto near = [](std::uint64_t told, std::uint64_t expected) {
            return std::max(told, expected) - std::min(told, expected) <= 1;
        };
        EXPECT_PRED2(near, hostTimeOf("renderingWillComplete"),
                     hostTimeOf("renderingWillStart") + cycleHostTime(kFrames / kCycle) - cycleHostTime(0));
        EXPECT_FALSE(log.contains(oslog::Level::error, "missing for decoding complete event"));
        EXPECT_EQ(Slice(device->recordedFrames(), 0, kFrames), d->samples(0, kFrames));
        delegate->setOnMessage(nullptr);
        releasePlayer();
    }
}

// Paused, the device holds its IO: no cycle runs, the ring keeps its audio and no record is written (the
// render path, asked directly, is silent too). Resumed, the next cycle goes on with the next frames.
TEST_F(EventTest, PauseHoldsTheDeviceAndResumeGoesOnWithTheNextFrames) {
    makePlayer();
    const auto d = TestDecoder::make({.frames = 12000});
    play();
    enqueue(d);
    ASSERT_TRUE(delegate->waitFor("decodingComplete", d));
    step(4);
    auto &rendering = kmr::AudioPlayerProbe::renderingEvents(core());
    ASSERT_TRUE(WaitUntil([&] { return rendering.freeSpace() == rendering.capacity(); }));
    // Nothing more is decoded; an error record of the test's holds the event thread.
    const auto hold = holdEventThreadOn("encounteredError");
    kmr::AudioPlayerProbe::submitDecodingErrorEvent(core(), kmr::InternalError());
    hold->entered.get_future().wait();

    ASSERT_TRUE(player->pause());
    EXPECT_TRUE(device->isPaused());
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(player->playbackState(), KMRAudioPlayerPlaybackState::paused);
    auto &ring = kmr::AudioPlayerProbe::audioRing(core());
    const auto held = ring.availableFrames();
    EXPECT_EQ(device->runCycles(3), 0U);
    std::vector<float> left(kCycle, 1.0f), right(kCycle, 1.0f);
    std::vector<std::byte> listMemory(AudioBufferListByteSize(2));
    auto &list = *reinterpret_cast<AudioBufferList *>(listMemory.data());
    list.mNumberBuffers = 2;
    list.mBuffers[0] = {1, kCycle * 4, left.data()};
    list.mBuffers[1] = {1, kCycle * 4, right.data()};
    bool isSilence = false;
    const AudioTimeStamp time{};
    core().render(isSilence, time, kCycle, &list);
    EXPECT_TRUE(isSilence);
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), kCycle);
    EXPECT_EQ(ring.availableFrames(), held);
    EXPECT_EQ(rendering.freeSpace(), rendering.capacity());

    ASSERT_TRUE(player->resume());
    EXPECT_FALSE(device->isPaused());
    EXPECT_EQ(player->playbackState(), KMRAudioPlayerPlaybackState::playing);
    EXPECT_EQ(device->runCycles(1), 1U);
    EXPECT_EQ(rendering.freeSpace(), rendering.capacity() - 48);
    hold->release.set_value();

    const auto recorded = device->recordedFrames();
    EXPECT_EQ(recorded[0].size(), 5 * kCycle);
    EXPECT_EQ(Slice(recorded, 0, 5 * kCycle), d->samples(0, 5 * kCycle));
}

// A joined decoder's start and an immediate enqueue's start are told with their host times before the
// cycle that holds their first frame is rendered, so that whatever the delegate times to that frame
// can apply from it.
TEST_F(EventTest, StartsAreToldBeforeTheirFirstFrameIsRendered) {
    makePlayer();
    std::mutex mutex;
    std::map<Decoder, std::size_t> renderedWhenTold;
    delegate->setOnMessage([&](const Message &message) {
        if (message.name == "renderingWillStart") {
            std::lock_guard lock(mutex);
            renderedWhenTold[message.decoder] = device->recordedFrameCount();
        }
    });
    const std::size_t join = 3 * kCycle + 100;
    const auto a = TestDecoder::make({.frames = std::int64_t(join), .seed = 1});
    const auto b = TestDecoder::make({.frames = 40 * kCycle, .seed = 2});
    const auto c = TestDecoder::make({.frames = 4 * kCycle, .seed = 3});
    play();
    enqueue(a);
    enqueue(b);
    step(8);
    enqueue(c, true);
    ASSERT_TRUE(stepUntil([&] {
        const auto started = delegate->messagesNamed("renderingStarted");
        return std::any_of(started.begin(), started.end(),
                           [&](const Message &message) { return message.decoder == c; });
    }));
    step(2);

    const auto recorded = device->recordedFrames();
    const auto startOf = [&](const std::shared_ptr<TestDecoder> &decoder) {
        const auto first = decoder->samples(0, 64)[0];
        return std::size_t(std::search(recorded[0].begin(), recorded[0].end(), first.begin(), first.end()) -
                           recorded[0].begin());
    };
    ASSERT_EQ(startOf(b), join);
    const std::size_t cStart = startOf(c);
    ASSERT_LT(cStart, recorded[0].size());
    // The immediate enqueue's decoder starts a cycle after silent ones.
    EXPECT_EQ(cStart % kCycle, 0U);
    EXPECT_TRUE(IsSilent(recorded, cStart - kCycle, cStart));
    std::lock_guard lock(mutex);
    EXPECT_LE(renderedWhenTold.at(b), join / kCycle * kCycle);
    EXPECT_LE(renderedWhenTold.at(c), cStart);
    const auto toldAt = [&](const std::shared_ptr<TestDecoder> &decoder) {
        for (const Message &message : delegate->messagesNamed("renderingWillStart"))
            if (message.decoder == decoder)
                return message.hostTime;
        return std::uint64_t(0);
    };
    const auto near = [](std::uint64_t told, std::uint64_t expected) {
        return std::max(told, expected) - std::min(told, expected) <= 1;
    };
    EXPECT_PRED2(near, toldAt(b), cycleHostTime(join / kCycle) + std::uint64_t(100 / 44100.0 * 1e9));
    // Told a few cycles ahead; the start waits for the delegate to have heard of it, which stepped
    // cycles may outrun.
    EXPECT_LE(toldAt(c), cycleHostTime(cStart / kCycle) + 1);
    EXPECT_EQ(delegate->messagesNamed("renderingWillStart").size(), 3U);
}

// The next decoder's first frames come only after the ring ran dry (its decoding held up), at a cycle's
// end or within one: its start is told where its first frame is rendered, after the silent cycles, and not
// where the cycle after the last one rendered would have been.
TEST_F(EventTest, AStartAfterTheRingRanDryIsToldWhereItsFirstFrameIsRendered) {
    for (const std::int64_t aFrames : {4 * std::int64_t(kCycle), 4 * std::int64_t(kCycle) + 100}) {
        SCOPED_TRACE(aFrames % kCycle == 0 ? "dry at a cycle's end" : "dry within a cycle");
        // Its recording and host times from the start.
        replaceDevice({});
        makePlayer();
        const auto gate = std::make_shared<std::atomic<bool>>(false);
        const auto a = TestDecoder::make({.frames = aFrames, .seed = 1});
        const auto b = TestDecoder::make({.frames = 6 * kCycle, .seed = 2, .onDecode = [gate](int call) {
                                              if (call == 1)
                                                  WaitUntil([&] { return gate->load(); });
                                          }});
        play();
        enqueue(a);
        enqueue(b);
        // A's cycles, then five silent ones while B's first read is held, each once the event thread has
        // taken the records before it.
        auto &ring = kmr::AudioPlayerProbe::audioRing(core());
        auto &records = kmr::AudioPlayerProbe::renderingEvents(core());
        ASSERT_TRUE(WaitUntil([&] { return ring.availableFrames() == std::size_t(aFrames) && device->isRunning(); }));
        for (std::int64_t cycle = 0; cycle < (aFrames + kCycle - 1) / kCycle + 5; ++cycle) {
            ASSERT_TRUE(WaitUntil([&] {
                kmr::AudioPlayerProbe::signalEventThread(core());
                return records.freeSpace() == records.capacity();
            }));
            ASSERT_EQ(device->runCycles(1), 1U);
        }
        gate->store(true);
        // Both: the timed block of a host time already past may run before the will-start message is sent.
        const auto toldOf = [&](const std::string &name) {
            const auto messages = delegate->messagesNamed(name);
            return std::ranges::any_of(messages, [&](const Message &message) { return message.decoder == b; });
        };
        ASSERT_TRUE(stepUntil([&] { return toldOf("renderingStarted") && toldOf("renderingWillStart"); }))
            << delegate->describe();

        const auto recorded = device->recordedFrames();
        const auto first = b->samples(0, 64)[0];
        const std::size_t bStart =
            std::search(recorded[0].begin(), recorded[0].end(), first.begin(), first.end()) - recorded[0].begin();
        ASSERT_LT(bStart, recorded[0].size());
        EXPECT_GE(bStart, std::size_t(aFrames) + 4 * kCycle);
        EXPECT_TRUE(IsSilent(recorded, aFrames, bStart));
        std::vector<std::uint64_t> told;
        for (const Message &message : delegate->messagesNamed("renderingWillStart"))
            if (message.decoder == b)
                told.push_back(message.hostTime);
        ASSERT_EQ(told.size(), 1U) << delegate->describe();
        const std::uint64_t expected =
            cycleHostTime(bStart / kCycle) + std::uint64_t((bStart % kCycle) / 44100.0 * 1e9);
        EXPECT_LE(std::max(told[0], expected) - std::min(told[0], expected), 1U)
            << "told " << told[0] << ", first frame rendered at " << expected;
        releasePlayer();
    }
}

// An item without audio (in another format than the graph's) played at once, the next item's first read held
// up: the muted player starts nothing until that item's audio is there, and its start is told where its first
// frame is heard, as if it had been played at once itself.
TEST_F(EventTest, AnItemWithoutAudioPlayedAtOnceLeavesTheStartToTheNextOnesAudio) {
    makePlayer();
    const auto gate = std::make_shared<std::atomic<bool>>(false);
    const auto empty = TestDecoder::make({.sampleRate = 48000, .frames = 0, .seed = 1});
    const auto b = TestDecoder::make({.frames = 6 * kCycle, .seed = 2, .onDecode = [gate](int call) {
                                          if (call == 1)
                                              WaitUntil([&] { return gate->load(); });
                                      }});
    enqueue(empty, true);
    enqueue(b);
    play();
    ASSERT_TRUE(WaitUntil([&] { return b->decodeCalls() == 1 && device->isRunning(); }));
    // Cycles while B's first read is held, each once the event thread has taken the records before it.
    auto &records = kmr::AudioPlayerProbe::renderingEvents(core());
    for (int cycle = 0; cycle < 8; ++cycle) {
        ASSERT_TRUE(WaitUntil([&] {
            kmr::AudioPlayerProbe::signalEventThread(core());
            return records.freeSpace() == records.capacity();
        }));
        ASSERT_EQ(device->runCycles(1), 1U);
    }
    gate->store(true);
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); })) << delegate->describe();

    const auto recorded = device->recordedFrames();
    const auto first = b->samples(0, 64)[0];
    const std::size_t bStart =
        std::search(recorded[0].begin(), recorded[0].end(), first.begin(), first.end()) - recorded[0].begin();
    ASSERT_LT(bStart, recorded[0].size());
    EXPECT_EQ(bStart % kCycle, 0U);
    EXPECT_EQ(Slice(recorded, bStart, bStart + 6 * kCycle), b->samples(0, 6 * kCycle));
    std::vector<std::uint64_t> told;
    for (const Message &message : delegate->messagesNamed("renderingWillStart"))
        if (message.decoder == b)
            told.push_back(message.hostTime);
    ASSERT_EQ(told.size(), 1U) << delegate->describe();
    const std::uint64_t expected = cycleHostTime(bStart / kCycle);
    EXPECT_LE(std::max(told[0], expected) - std::min(told[0], expected), 1U)
        << "told " << told[0] << ", first frame rendered at " << expected;
    EXPECT_EQ(delegate->messagesNamed("renderingComplete").size(), 2U) << delegate->describe();
}

// A stop's cancellation reaches the event thread late: it finds nothing left to play and stops the
// engine, but not when a play request came meanwhile.
TEST_F(EventTest, APlayRequestMadeWhileAStopIsReportedGoesAhead) {
    makePlayer();
    const auto d = TestDecoder::make({.frames = 100000, .seed = 1});
    const auto e = TestDecoder::make({.frames = 100000, .seed = 2});
    play();
    enqueue(d);
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("renderingStarted").empty(); }));
    // Held right after it found nothing left, before it stops the engine.
    auto hold = std::make_shared<EventThreadHold>();
    delegate->setOnMessage([hold](const Message &message) {
        if (message.name == "nowPlayingChanged" && !message.decoder && message.context == "event thread" &&
            hold->armed.exchange(false)) {
            hold->entered.set_value();
            hold->released.wait();
        }
    });
    player->stop();
    hold->entered.get_future().wait();
    enqueue(e);
    play();
    hold->release.set_value();
    ASSERT_TRUE(stepUntil([&] {
        const auto started = delegate->messagesNamed("renderingStarted");
        return std::any_of(started.begin(), started.end(),
                           [&](const Message &message) { return message.decoder == e; });
    }));
    EXPECT_TRUE(player->isPlaying());
    const auto states = delegate->messagesNamed("playbackStateChanged");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().state, KMRAudioPlayerPlaybackState::playing);
}

// Held up in its delegate (as the application's next-item step holds it while it waits on the library),
// the event thread takes no record while the render callback goes on: the rendering ring fills within
// some 85 cycles. What does not fit waits in the render callback, each record taking in the cycles that
// follow its own without a gap, and goes out once there is room, so that what the event thread tells
// when it goes on is where it was heard: each decoder's start and end at its frame, across a gapless
// join, an underrun, a seek and a drain alike, and the last decoder's end, rendered while it was held,
// ends the audio.
TEST_F(EventTest, WhatIsRenderedWhileTheEventThreadIsHeldUpIsToldWhereItWasHeard) {
    // Opened by the case; the read that waits for it goes on after the timeout all the same.
    struct DecodeGate {
        std::atomic<bool> open{false};
    };
    struct Case {
        const char *name;
        std::int64_t aFrames, bFrames;
        // B's decode call that fails (0: none), and the one that waits until the gate opens (0: none).
        int bFailsAt = 0, bWaitsAt = 0;
        // Renders while the event thread is held, from the second cycle on: renderHeld(n, frames) renders n
        // cycles, each once the ring holds that many frames, nothing more is to come or a drain is due.
        std::function<void(const std::function<void(std::size_t, std::size_t)> &renderHeld, DecodeGate &gate)> script;
        // The device frame of A's start and end, and of B's (−1: not told).
        std::int64_t aStart, aEnd, bStart, bEnd;
        // What the device plays: A's frames [0, aPlayed) then from aResumed on, with a cycle of silence in
        // between when they differ, then B's, with `gap` frames of silence after its first `bBeforeGap`.
        std::int64_t aPlayed, aResumed, bBeforeGap = 0, gap = 0;
    };
    constexpr std::int64_t c = kCycle;
    const std::vector<Case> cases = {
        {.name = "a gapless join",
         .aFrames = 100 * c + 100,
         .bFrames = 40 * c + 200,
         .script = [](const auto &renderHeld, DecodeGate &) { renderHeld(140, kCycle); },
         .aStart = 0,
         .aEnd = 100 * c + 100,
         .bStart = 100 * c + 100,
         .bEnd = 140 * c + 300,
         .aPlayed = 100 * c + 100,
         .aResumed = 100 * c + 100},
        // B's third read waits: the ring runs dry at a cycle's end, and B goes on three cycles later.
        {.name = "an underrun between cycles",
         .aFrames = 95 * c,
         .bFrames = 40 * c + 200,
         .bWaitsAt = 3,
         .script =
             [](const auto &renderHeld, DecodeGate &gate) {
                 renderHeld(102, kCycle);
                 renderHeld(3, 0);
                 gate.open = true;
                 renderHeld(33, kCycle);
             },
         .aStart = 0,
         .aEnd = 95 * c,
         .bStart = 95 * c,
         .bEnd = 138 * c + 200,
         .aPlayed = 95 * c,
         .aResumed = 95 * c,
         .bBeforeGap = 2 * std::int64_t(kmr::AudioPlayer::kChunkFrames),
         .gap = 3 * c},
        // The same within a cycle: the ring runs dry 100 frames into one, and the next one goes on with B.
        {.name = "an underrun within a cycle",
         .aFrames = 95 * c + 100,
         .bFrames = 40 * c + 200,
         .bWaitsAt = 3,
         .script =
             [](const auto &renderHeld, DecodeGate &gate) {
                 renderHeld(102, kCycle);
                 renderHeld(1, 100);
                 gate.open = true;
                 renderHeld(33, kCycle);
             },
         .aStart = 0,
         .aEnd = 95 * c + 100,
         .bStart = 95 * c + 100,
         .bEnd = 136 * c + 200,
         .aPlayed = 95 * c + 100,
         .aResumed = 95 * c + 100,
         .bBeforeGap = 2 * std::int64_t(kmr::AudioPlayer::kChunkFrames),
         .gap = c - 100},
        // A seek back in A after its last frames were decoded, B's first ones too: the drain discards
        // them, and A plays on from the seek's target.
        {.name = "a seek while the next decoder decodes",
         .aFrames = 100 * c,
         .bFrames = 40 * c + 200,
         .script =
             [this](const auto &renderHeld, DecodeGate &) {
                 renderHeld(89, kCycle);
                 ASSERT_TRUE(player->seekToFrame(50 * c));
                 ASSERT_TRUE(WaitUntil([&] { return (flags() & kmr::AudioPlayer::Flags::drainRequired) != 0; }));
                 renderHeld(1 + 50 + 41, kCycle);
             },
         .aStart = 0,
         .aEnd = 141 * c,
         .bStart = 141 * c,
         .bEnd = 181 * c + 200,
         .aPlayed = 90 * c,
         .aResumed = 50 * c},
        // B fails on its second read: the drain plays A out to its last frame, in the cycle that discards
        // B's first frames.
        {.name = "a drain after the current decoder's last frames",
         .aFrames = 100 * c + 300,
         .bFrames = 100000,
         .bFailsAt = 2,
         .script =
             [this](const auto &renderHeld, DecodeGate &) {
                 renderHeld(79, kCycle);
                 ASSERT_TRUE(WaitUntil([&] { return (flags() & kmr::AudioPlayer::Flags::drainRequired) != 0; }));
                 renderHeld(21, kCycle);
             },
         .aStart = 0,
         .aEnd = 100 * c + 300,
         .bStart = -1,
         .bEnd = -1,
         .aPlayed = 100 * c + 300,
         .aResumed = 100 * c + 300},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        oslog::CaptureSink log;
        // Its recording and host times from the start.
        replaceDevice({});
        makePlayer();
        const auto gate = std::make_shared<DecodeGate>();
        const auto a = TestDecoder::make({.frames = row.aFrames, .seed = 1});
        const auto b = TestDecoder::make({.frames = row.bFrames,
                                          .failAtChunk = row.bFailsAt,
                                          .seed = 2,
                                          .onDecode = [gate, waitsAt = row.bWaitsAt](int call) {
                                              if (call == waitsAt)
                                                  WaitUntil([&] { return gate->open.load(); });
                                          }});
        const auto hold = holdEventThreadOn("renderingWillStart");
        play();
        enqueue(a);
        enqueue(b);
        // No cycle runs short for want of the decoding thread, only where the case has it.
        auto &ring = kmr::AudioPlayerProbe::audioRing(core());
        const auto renderHeld = [&](std::size_t cycles, std::size_t frames) {
            for (std::size_t ran = 0; ran < cycles;) {
                const bool ready = WaitUntil([&] {
                    return device->isRunning() &&
                           (ring.availableFrames() >= frames || kmr::AudioPlayerProbe::decodingIsDone(core()) ||
                            (flags() & kmr::AudioPlayer::Flags::drainRequired) != 0);
                });
                if (!ready) {
                    ADD_FAILURE() << "not ready to render: " << whyNotReady();
                    return;
                }
                ran += device->runCycles(1);
            }
        };
        // Held once it has told of A's start, from the first cycle's record.
        renderHeld(1, kCycle);
        hold->entered.get_future().wait();
        row.script(renderHeld, *gate);
        // Silent ones after the last frame.
        device->runCycles(4);
        hold->release.set_value();
        // The records kept back go out over the next cycles as the event thread takes them; what they tell
        // is then the events queue's to send, in its own time (a loaded machine may hold it up for a while).
        auto &records = kmr::AudioPlayerProbe::renderingEvents(core());
        ASSERT_TRUE(stepUntil(
            [&] {
                return kmr::AudioPlayerProbe::pendingRenderingEventCount(core()) == 0 &&
                       records.freeSpace() == records.capacity();
            },
            400))
            << whyNotReady();
        ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();
        // The host times are past: the events queue may end the audio before the event thread sends the last
        // decoder's will-complete, its last message.
        ASSERT_TRUE(delegate->waitFor("renderingWillComplete", row.bEnd < 0 ? a : b)) << delegate->describe();

        const auto told = [&](const std::string &name, const Decoder &decoder) {
            std::vector<std::uint64_t> hostTimes;
            for (const Message &message : delegate->messagesNamed(name))
                if (message.decoder == decoder)
                    hostTimes.push_back(message.hostTime);
            return hostTimes;
        };
        // Within a twentieth of a frame of the device frame's host time.
        const auto at = [](std::int64_t frame) {
            return std::vector<std::uint64_t>{std::uint64_t(1e9 + double(frame) * 1e9 / 44100)};
        };
        const auto near = [](const std::vector<std::uint64_t> &hostTimes, const std::vector<std::uint64_t> &expected) {
            return hostTimes.size() == expected.size() &&
                   (expected.empty() || std::max(hostTimes[0], expected[0]) - std::min(hostTimes[0], expected[0]) <
                                            std::uint64_t(1e9 / 44100 / 20));
        };
        const auto none = std::vector<std::uint64_t>{};
        EXPECT_PRED2(near, told("renderingWillStart", a), at(row.aStart));
        EXPECT_PRED2(near, told("renderingWillComplete", a), at(row.aEnd));
        EXPECT_PRED2(near, told("renderingWillStart", b), row.bStart < 0 ? none : at(row.bStart));
        EXPECT_PRED2(near, told("renderingWillComplete", b), row.bEnd < 0 ? none : at(row.bEnd));
        EXPECT_EQ(delegate->messagesNamed("endOfAudio").size(), 1U);
        EXPECT_FALSE(log.contains(oslog::Level::fault, "Error writing"));

        Channels played = a->samples(0, row.aPlayed);
        if (row.aResumed != row.aPlayed)
            played = Concatenated({played, Silence(2, kCycle), a->samples(row.aResumed, row.aFrames)});
        if (row.bStart >= 0) {
            const std::int64_t beforeGap = row.gap > 0 ? row.bBeforeGap : row.bFrames;
            played = Concatenated({played, b->samples(0, beforeGap), Silence(2, std::size_t(row.gap)),
                                   b->samples(beforeGap, row.bFrames)});
        }
        const auto recorded = device->recordedFrames();
        EXPECT_TRUE(Slice(recorded, 0, played[0].size()) == played);
        EXPECT_TRUE(IsSilent(recorded, played[0].size(), recorded[0].size()));
        releasePlayer();
    }
}

} // namespace
} // namespace player_tests
