#include "tests/engine/player/PlayerTestSupport.h"

#include "platform/avfaudio/AVAudioUnit.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

namespace player_tests {
namespace {

class DecodingThreadTest : public PlayerTest {
protected:
    // Where the decoder's samples [from, from + count) begin in the recording, searched from `at`.
    static std::optional<std::size_t> find(const Channels &recorded, const Channels &samples, std::size_t at) {
        for (std::size_t i = at; i + samples[0].size() <= recorded[0].size(); ++i) {
            if (recorded[0][i] == samples[0][0] && Slice(recorded, i, i + samples[0].size()) == samples)
                return i;
        }
        return std::nullopt;
    }
};

TEST_F(DecodingThreadTest, EnqueueingOpensADecoderOnlyWhenItIsClosed) {
    makePlayer();
    const auto open = TestDecoder::make({});
    ASSERT_TRUE(open->open(nullptr));
    EXPECT_TRUE(enqueue(open));
    EXPECT_EQ(open->opens(), 1);

    const auto failing = TestDecoder::make({.failOpen = true});
    foundation::NSErrorPtr error;
    EXPECT_FALSE(player->enqueueDecoder(failing, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_FALSE(WaitUntil([&] { return failing->decodeCalls() > 0; }, 50ms));
}

TEST_F(DecodingThreadTest, ImmediatePlaybackReplacesTheQueueAndWhatIsHeard) {
    makePlayer();
    const auto playing = TestDecoder::make({.frames = 100000, .seed = 1});
    std::vector<std::shared_ptr<TestDecoder>> waiting;
    play();
    enqueue(playing);
    for (unsigned seed = 2; seed <= 4; ++seed) {
        waiting.push_back(TestDecoder::make({.frames = 5000, .seed = seed}));
        enqueue(waiting.back());
    }
    step(8);
    ASSERT_EQ(kmr::AudioPlayerProbe::queuedDecoderCount(core()), 3U);

    const auto next = TestDecoder::make({.frames = 5000, .seed = 5});
    enqueue(next, true);
    // Silent at once, before the decoding thread has even looked.
    device->runCycles(1);
    const auto queued = kmr::AudioPlayerProbe::queuedDecoderCount(core());
    EXPECT_LE(queued, 1U);
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }));

    const auto recorded = device->recordedFrames();
    EXPECT_EQ(Slice(recorded, 0, 8 * kCycle), playing->samples(0, 8 * kCycle));
    const auto start = find(recorded, next->samples(0, 5000), 8 * kCycle);
    ASSERT_TRUE(start);
    EXPECT_EQ(*start % kCycle, 0U);
    EXPECT_TRUE(IsSilent(recorded, 8 * kCycle, *start));
    EXPECT_GE(*start, 9 * kCycle);

    const auto canceled = delegate->messagesNamed("decoderCanceled");
    ASSERT_EQ(canceled.size(), 1U);
    EXPECT_EQ(canceled[0].decoder, playing);
    EXPECT_EQ(canceled[0].frames, 8 * kCycle);
    for (const Message &message : delegate->messages()) {
        for (const auto &dropped : waiting) {
            EXPECT_NE(message.decoder, dropped) << message.name;
        }
    }
    for (const auto &dropped : waiting)
        EXPECT_EQ(dropped->decodeCalls(), 0);
}

TEST_F(DecodingThreadTest, AFailureInTheFirstChunkAbortsOnceAndTheNextDecoderStarts) {
    makePlayer();
    const auto failing = TestDecoder::make({.frames = 5000, .failAtChunk = 1, .seed = 1});
    const auto next = TestDecoder::make({.frames = 3000, .seed = 2});
    // Both queued first: a running engine with nothing left after the failure would stop.
    enqueue(failing);
    enqueue(next);
    play();
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }))
        << delegate->describe() << "; " << whyNotReady();

    EXPECT_EQ(Slice(device->recordedFrames(), 0, 3000), next->samples(0, 3000));
    const auto aborted = delegate->messagesNamed("decodingAborted");
    ASSERT_EQ(aborted.size(), 1U);
    EXPECT_EQ(aborted[0].decoder, failing);
    EXPECT_EQ(aborted[0].frames, 0);
    ASSERT_TRUE(aborted[0].error);
    EXPECT_EQ(aborted[0].error->code(), 4);
    for (const Message &message : delegate->messages()) {
        if (message.name.starts_with("rendering")) {
            EXPECT_EQ(message.decoder, next) << message.name;
        }
    }
    EXPECT_EQ(delegate->messagesNamed("renderingStarted").size(), 1U);
}

// A seek back in a decoder that has completed while the next one decodes: the next one is rewound
// to its start (or, when it cannot seek, goes on from where it was) and is not reported started or
// completed a second time; the first reports no second completion.
TEST_F(DecodingThreadTest, ASeekBackInACompletedDecoderRewindsTheNext) {
    const struct {
        const char *name;
        std::int64_t frames;
        bool seekable;
    } cases[] = {
        {"the next one decoding", 40000, true},
        {"the next one decoding, unable to seek", 40000, false},
        {"the next one complete too", 3000, true},
    };
    for (const auto &next : cases) {
        SCOPED_TRACE(next.name);
        oslog::CaptureSink log;
        device->stopAllIO();
        device->clearRecording();
        makePlayer();
        const auto a = TestDecoder::make({.frames = 12000, .seed = 1});
        const auto b = TestDecoder::make({.frames = next.frames, .seekable = next.seekable, .seed = 2});
        play();
        enqueue(a);
        enqueue(b);
        ASSERT_TRUE(delegate->waitFor(next.frames < 4000 ? "decodingComplete" : "decodingStarted", b));
        step(4);
        ASSERT_TRUE(player->seekToFrame(6000));
        ASSERT_TRUE(WaitUntil([&] { return (flags() & kmr::AudioPlayer::Flags::drainRequired) != 0; }));
        ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }));
        // A decoder that cannot seek goes on after the frames it had decoded, which are lost.
        std::size_t discarded = 0;
        for (const auto &entry : log.entries())
            if (entry.level == oslog::Level::error && entry.message.starts_with("Discarding "))
                discarded = std::stoul(entry.message.substr(11));
        EXPECT_EQ(discarded > 0, !next.seekable);

        const auto recorded = device->recordedFrames();
        EXPECT_EQ(Slice(recorded, 0, 4 * kCycle), a->samples(0, 4 * kCycle));
        // One drained cycle, then the first from its new position and the next from its start.
        EXPECT_TRUE(IsSilent(recorded, 4 * kCycle, 5 * kCycle));
        const std::size_t rest = 5 * kCycle;
        EXPECT_EQ(Slice(recorded, rest, rest + 6000), a->samples(6000, 12000)) << delegate->describe();
        EXPECT_EQ(Slice(recorded, rest + 6000, rest + 6000 + std::size_t(next.frames) - discarded),
                  b->samples(std::int64_t(discarded), next.frames));

        for (const char *name : {"decodingStarted", "decodingComplete", "renderingComplete"})
            for (const auto &decoder : {a, b}) {
                std::size_t count = 0;
                for (const Message &message : delegate->messagesNamed(name))
                    count += message.decoder == decoder;
                EXPECT_EQ(count, 1U) << name;
            }
        releasePlayer();
    }
}

TEST_F(DecodingThreadTest, AnUnknownPositionAtTheStartCountsFromZero) {
    const struct { std::int64_t initial, position; } cases[] = {{-1, 0}, {0, 0}, {1000, 1000}};
    makePlayer();
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.initial);
        const auto d = TestDecoder::make({.frames = 441000, .initialPosition = entry.initial});
        enqueue(d, true);
        ASSERT_TRUE(waitUntilPrepared(d));
        EXPECT_EQ(player->playbackPosition().framePosition, entry.position);
        // A clamping seek before the first frame is rendered.
        EXPECT_TRUE(player->seekToFrame(entry.position + 500));
        EXPECT_EQ(player->playbackPosition().framePosition, entry.position + 500);
    }
}

TEST_F(DecodingThreadTest, ASeekThatLeavesThePositionUnknownAbortsWithTheInternalError) {
    makePlayer();
    const auto d = TestDecoder::make({.frames = 100000, .unknownPositionAfterSeek = true});
    enqueue(d);
    ASSERT_TRUE(WaitUntil([&] { return player->isReady(); }));
    ASSERT_TRUE(player->seekToFrame(2000));
    ASSERT_TRUE(delegate->waitFor("decodingAborted", d));
    const auto error = delegate->messagesNamed("decodingAborted")[0].error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KMRAudioPlayerErrorDomain);
    EXPECT_EQ(error->code(), 0);
    EXPECT_TRUE(delegate->messagesNamed("decoderCanceled").empty());
}

TEST_F(DecodingThreadTest, ASeekThatLandsElsewhereCountsFromWhereItLanded) {
    oslog::CaptureSink log;
    makePlayer();
    const auto d = TestDecoder::make({.frames = 100000, .seekShortfall = 10});
    enqueue(d);
    ASSERT_TRUE(WaitUntil([&] { return player->isReady(); }));
    ASSERT_TRUE(player->seekToFrame(2000));
    ASSERT_TRUE(log.waitFor(
        [](const oslog::Entry &entry) { return entry.message == "Inaccurate seek to frame 2000, got 1990"; }));
    EXPECT_TRUE(WaitUntil([&] { return player->playbackPosition().framePosition == 1990; }));
}

// A decoder that fails behind the one being heard discards only its own audio: the one heard plays to
// its last frame, which is announced at its true end; with nothing queued, the end of audio follows.
TEST_F(DecodingThreadTest, AFailureBehindTheDecoderHeardLeavesItsEndIntact) {
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another queued after" : "nothing queued after");
        device->stopAllIO();
        device->clearRecording();
        makePlayer();
        const auto heard = TestDecoder::make({.frames = 12000, .seed = 1});
        // Its first two chunks fit behind the first decoder; the third fails once rendering frees room.
        const auto failing = TestDecoder::make({.frames = 40000, .failAtChunk = 3, .seed = 2});
        const auto after = TestDecoder::make({.frames = 3000, .seed = 3});
        play();
        enqueue(heard);
        enqueue(failing);
        if (another)
            enqueue(after);
        // Room for the third chunk, which fails while the first decoder is still being heard.
        step(4);
        ASSERT_TRUE(delegate->waitFor("decodingAborted", failing));
        // The drain comes right after the cancellation's record.
        ASSERT_TRUE(WaitUntil([&] { return (flags() & kmr::AudioPlayer::Flags::drainRequired) != 0; }));
        ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }))
            << delegate->describe() << "; " << whyNotReady();

        // Sent after its timed block was scheduled, which may run first and end the audio.
        ASSERT_TRUE(delegate->waitFor("renderingWillComplete", heard));

        const auto recorded = device->recordedFrames();
        EXPECT_EQ(Slice(recorded, 0, 12000), heard->samples(0, 12000));
        const auto willComplete = delegate->messagesNamed("renderingWillComplete");
        ASSERT_GE(willComplete.size(), 1U);
        EXPECT_EQ(willComplete[0].decoder, heard);
        EXPECT_EQ(willComplete[0].hostTime,
                  cycleHostTime(12000 / kCycle) + static_cast<std::uint64_t>(double(12000 % kCycle) / 44100 * 1e9));
        EXPECT_EQ(delegate->messagesNamed("decodingAborted").size(), 1U);
        if (another) {
            // The rest of the drained cycle is silent, then the decoder after it plays whole.
            const auto start = find(recorded, after->samples(0, 3000), 12000);
            ASSERT_TRUE(start);
            EXPECT_TRUE(IsSilent(recorded, 12000, *start));
        } else {
            EXPECT_TRUE(IsSilent(recorded, 12000, recorded[0].size()));
        }
        releasePlayer();
    }
}

// Held up, the event thread takes no decoding records: their ring fills, and each pass of the decoding thread
// reports every cancellation again. A record that does not fit is logged once for the run of them, not once
// for each; once the event thread goes on, the cancellations reach it.
TEST_F(DecodingThreadTest, RecordsThatDoNotFitTheirRingAreLoggedOncePerRun) {
    makePlayer();
    ReadGate eventThread;
    std::atomic<bool> held{false};
    delegate->setOnMessage([&](const Message &message) {
        if (message.name == "decodingStarted" && !held.exchange(true))
            eventThread.wait();
    });
    oslog::CaptureSink log;
    const auto faults = [&] {
        const auto entries = log.entries();
        return std::count_if(entries.begin(), entries.end(),
                             [](const oslog::Entry &entry) { return entry.level == oslog::Level::fault; });
    };
    std::vector<std::shared_ptr<TestDecoder>> decoders;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        decoders.push_back(TestDecoder::make({.frames = 100, .seed = seed}));
        enqueue(decoders.back());
    }
    ASSERT_TRUE(WaitUntil([&] { return faults() > 0 && decoders.back()->decodeCalls() > 0; })) << delegate->describe();
    player->stop();
    // Three passes that find the last decoder to cancel.
    const std::string canceling = "Canceling decoding for " + decoders.back()->description();
    ASSERT_TRUE(WaitUntil([&] {
        const auto messages = log.messages();
        return std::count(messages.begin(), messages.end(), canceling) >= 3;
    }));
    EXPECT_EQ(faults(), 1);
    eventThread.open();
    EXPECT_TRUE(delegate->waitFor("decoderCanceled", decoders.back())) << delegate->describe();
}

TEST_F(DecodingThreadTest, ItWaitsForTheRenderCallbackToFreeAQuarterOfTheRing) {
    const struct {
        std::uint64_t freeSpace;
        std::int64_t nanoseconds;
    } waits[] = {{0, 92'879'818}, {2047, 46'462'585}, {5000, 2'500'000}};
    for (const auto &wait : waits)
        EXPECT_EQ(kmr::AudioPlayer::ringBufferWait(16384, wait.freeSpace, 44100).count(), wait.nanoseconds)
            << wait.freeSpace;
}

TEST_F(DecodingThreadTest, APlayerWhoseThreadsSleepIsDestroyedWithoutWaitingForThem) {
    makePlayer();
    const auto start = std::chrono::steady_clock::now();
    player.reset();
    // Both threads sleep for 500 ms when idle; the stop callbacks wake them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
}

using DecodingThreadDeathTest = DecodingThreadTest;

TEST_F(DecodingThreadDeathTest, ANilNodeForANewFormatStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            makePlayer();
            std::shared_ptr<avfaudio::AVAudioUnit> unit;
            avfaudio::AVAudioUnit::instantiateWithComponentDescription(
                {kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter, kAudioUnitManufacturer_Apple, 0, 0}, 0,
                [&](std::shared_ptr<avfaudio::AVAudioUnit> made, foundation::NSErrorPtr) { unit = made; });
            player->modifyProcessingGraph([&](const std::shared_ptr<avfaudio::AVAudioEngine> &engine) {
                engine->attachNode(unit);
                engine->connect(unit, engine->mainMixerNode(), nullptr);
                engine->connect(player->sourceNode(), unit, nullptr);
            });
            enqueue(TestDecoder::make({.sampleRate = 48000}));
            WaitUntil([] { return false; }, 20s);
        },
        "nil AVAudioNode returned by -audioPlayer:reconfigureProcessingGraph:withFormat:");
}

TEST_F(DecodingThreadDeathTest, AGraphBlockThatStartsTheEngineStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            makePlayer();
            player->modifyProcessingGraph(
                [](const std::shared_ptr<avfaudio::AVAudioEngine> &engine) { engine->startAndReturnError(); });
        },
        "AVAudioEngine may not be started or stopped outside of AudioPlayer");
}

} // namespace
} // namespace player_tests
