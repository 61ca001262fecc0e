/*
 * Exercises the player's public interface on the PlayerTest fixture. It covers state queries
 * before and after a decoder plays and pauses, the optional answers of position and time values,
 * and the error domain's texts. It also covers playing a WAVE file written to a temporary
 * directory, an error routed through the event thread, and a subclass that is its own delegate.
 * Further tests check teardown when the last reference drops on the event thread, death on null
 * parameters, and which formats join gaplessly. Each test builds its player first, then drives the
 * virtual device or waits on recorded delegate messages.
 */
#include "tests/engine/player/PlayerTestSupport.h"

#include "platform/log/Logger.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace player_tests {
namespace {

using State = KMRAudioPlayerPlaybackState;

class KMRAudioPlayerTest : public PlayerTest {};

// Before anything is loaded every position and time query answers empty or invalid; playDecoder
// sets the state to playing at once, so pause succeeds before the decoder is prepared.
TEST_F(KMRAudioPlayerTest, StartsStoppedThenPlaysAndPauses) {
    makePlayer();
    EXPECT_EQ(player->playbackState(), State::stopped);
    EXPECT_TRUE(player->isStopped());
    EXPECT_FALSE(player->isReady());
    EXPECT_FALSE(player->positionAndTime());
    EXPECT_FALSE(player->position());
    EXPECT_FALSE(player->time());
    EXPECT_EQ(player->playbackPosition(), KMRInvalidPlaybackPosition);

    // The totals checked below imply 44100 frames per second: 441000 frames is 10.0 s, and a start
    // at frame 22050 is 0.5 s.
    const auto d = TestDecoder::make({.frames = 441000, .initialPosition = 22050});
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->playDecoder(d, &error));
    EXPECT_EQ(player->playbackState(), State::playing);
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(player->pause());
    EXPECT_EQ(player->playbackState(), State::paused);
    EXPECT_TRUE(player->isPaused());
    EXPECT_EQ(debugDescription(player->playbackState()), ".paused");

    // Position and length are known only once the decoder is prepared, which is also when isReady
    // turns true.
    ASSERT_TRUE(waitUntilPrepared(d));
    EXPECT_TRUE(player->isReady());
    EXPECT_EQ(player->currentDecoder(), d);
    EXPECT_EQ(player->framePosition(), 22050);
    EXPECT_EQ(player->frameLength(), 441000);
    EXPECT_EQ(player->currentTime(), 0.5);
    EXPECT_EQ(player->totalTime(), 10.0);
    const auto both = player->positionAndTime();
    ASSERT_TRUE(both);
    EXPECT_EQ(both->first, (KMRPlaybackPosition{22050, 441000}));
    EXPECT_EQ(both->second, (KMRPlaybackTime{0.5, 10.0}));
}

// Traced rows: frame -1 of 500 gives progress -1/500 = -0.002 and remaining 500 - (-1) = 501, so
// an invalid current frame is not clamped; a total of 0 gives no progress but remaining 0; an
// unknown total gives neither.
TEST_F(KMRAudioPlayerTest, PlaybackValuesAnswerOptionals) {
    const struct {
        KMRPlaybackPosition position;
        std::optional<double> progress;
        std::optional<std::int64_t> remaining;
    } positions[] = {
        {{-1, 500}, -0.002, 501},
        {{0, 0}, std::nullopt, 0},
        {{-1, -1}, std::nullopt, std::nullopt},
        {{250, 1000}, 0.25, 750},
    };
    for (const auto &entry : positions) {
        SCOPED_TRACE(entry.position.framePosition);
        EXPECT_EQ(entry.position.progress(), entry.progress);
        EXPECT_EQ(entry.position.remaining(), entry.remaining);
    }
    // A position with only its total known is partially valid but not valid, and its current() is
    // empty.
    EXPECT_EQ((KMRPlaybackPosition{-1, 500}).current(), std::nullopt);
    EXPECT_EQ((KMRPlaybackPosition{-1, 500}).total(), 500);
    EXPECT_TRUE((KMRPlaybackPosition{-1, 500}).isPartiallyValid());
    EXPECT_FALSE((KMRPlaybackPosition{-1, 500}).isValid());

    // Time 1 of 4 gives progress 0.25 and 3 remaining; a total of 0 gives no progress rather than
    // a division.
    EXPECT_EQ((KMRPlaybackTime{1.0, 4.0}).progress(), 0.25);
    EXPECT_EQ((KMRPlaybackTime{1.0, 0.0}).progress(), std::nullopt);
    EXPECT_EQ((KMRPlaybackTime{1.0, 4.0}).remaining(), 3.0);
    EXPECT_EQ(KMRInvalidPlaybackTime.remaining(), std::nullopt);
    EXPECT_EQ((KMRPlaybackTime{-1.0, 4.0}).current(), std::nullopt);
    EXPECT_EQ(debugDescription(State::stopped), ".stopped");
    EXPECT_EQ(debugDescription(State::playing), ".playing");
}

// Codes 0 and 1 carry both a description and a failure reason; code 2 carries neither, so both
// lookups must answer empty.
TEST_F(KMRAudioPlayerTest, ErrorsOfTheDomainHaveDescriptionsAndFailureReasons) {
    const struct {
        std::int64_t code;
        std::optional<std::string> description, reason;
    } codes[] = {
        {0, "An internal audio player error occurred.", "Internal player error"},
        {1, "The format is invalid, unknown, or unsupported.", "Unsupported format"},
        {2, std::nullopt, std::nullopt},
    };
    for (const auto &entry : codes) {
        const auto error = foundation::NSError::make(KMRAudioPlayerErrorDomain, entry.code);
        const auto description = error->userInfoValue(foundation::NSLocalizedDescriptionKey);
        // The userInfo value is converted to a string only when present, so a missing description
        // compares as nullopt.
        EXPECT_EQ(description ? std::optional(*description->asString()) : std::nullopt, entry.description);
        EXPECT_EQ(error->localizedFailureReason(), entry.reason);
    }
    EXPECT_EQ(std::string(KMRAudioPlayerErrorDomain), "org.lyrafon.AudioEngine.AudioPlayer");
}

TEST_F(KMRAudioPlayerTest, PlayURLPlaysAWaveFile) {
    TemporaryDirectory directory;
    // 6000 frames of two interleaved 16-bit channels, written as a 44.1 kHz WAVE file.
    const auto samples = audio_fixtures::Signal(6000, 2, 16);
    const auto bytes = audio_fixtures::WAVEFile(samples, 2, 16, 44100);
    const auto url = directory.write("tones.wav", foundation::Data(std::vector<std::uint8_t>(bytes)));
    makePlayer();
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->playURL(url, &error)) << (error ? error->description() : "");
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }));

    // The file's 16-bit samples, scaled to float, from the first frame on.
    Channels expected(2);
    // Even indices belong to channel 0 and odd to channel 1; dividing by 32768 maps the 16-bit
    // range onto [-1, 1).
    for (std::size_t i = 0; i < samples.size(); ++i)
        expected[i % 2].push_back(float(samples[i]) / 32768.0f);
    // The file's format (it names its layout) is not the graph's: the graph is rebuilt before it plays.
    const auto recorded = device->recordedFrames();
    // Leading silence is skipped: the graph rebuild delays the first frame, which must then land
    // on a cycle boundary.
    std::size_t start = 0;
    while (start < recorded[0].size() && recorded[0][start] == 0.0f && recorded[1][start] == 0.0f)
        ++start;
    EXPECT_EQ(start % kCycle, 0U);
    EXPECT_EQ(Slice(recorded, start, start + 6000), expected);
    EXPECT_TRUE(IsSilent(recorded, start + 6000, recorded[0].size()));

    // Enqueueing a file that does not exist fails and fills in the error.
    foundation::NSErrorPtr missing;
    EXPECT_FALSE(player->enqueueURL(directory.url("missing.wav"), &missing));
    EXPECT_TRUE(missing);
}

TEST_F(KMRAudioPlayerTest, AnErrorRecordKeepsDomainCodeURLAndUnderlyingError) {
    makePlayer();
    const auto underlying = foundation::NSError::make(foundation::NSOSStatusErrorDomain, -50);
    const auto url = foundation::URL::fileURL("/music/01 Intro.flac");
    const auto error = foundation::NSError::make(
        KMRAudioPlayerErrorDomain, 1,
        {{foundation::NSURLErrorKey, url}, {foundation::NSUnderlyingErrorKey, underlying}, {"Frames", 2048}});
    // The decoding thread idles with nothing queued.
    kmr::AudioPlayerProbe::submitDecodingErrorEvent(core(), error);
    ASSERT_TRUE(delegate->waitFor("encounteredError"));
    const auto received = delegate->messagesNamed("encounteredError")[0];
    EXPECT_EQ(received.context, "event thread");
    ASSERT_TRUE(received.error);
    EXPECT_TRUE(received.error->isEqual(*error));
    EXPECT_EQ(received.error->url(), url);
    ASSERT_TRUE(received.error->underlyingError());
    EXPECT_EQ(received.error->underlyingError()->code(), -50);
    EXPECT_EQ(received.error->localizedDescription(), "The format is invalid, unknown, or unsupported.");
}

// Playback control's player: a subclass that is its own delegate and stops in a way of its own.
class OwnDelegatePlayer final : public KMRAudioPlayer, public KMRAudioPlayerDelegate {
public:
    // Only the two methods implemented here are registered; stops_ refers to the test's counter,
    // which must outlive the player.
    explicit OwnDelegatePlayer(std::atomic<int> &stops)
        : KMRAudioPlayerDelegate(DecodingStarted | DecoderCanceled), stops_(stops) {}

    // Counts each stop before running the base stop, so a call through a base reference shows
    // whether the override is reached.
    void stop() override {
        ++stops_;
        KMRAudioPlayer::stop();
    }
    void audioPlayerDecodingStarted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &) override { ++started; }
    void audioPlayerDecoderCanceled(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &, std::int64_t) override {
        ++canceled;
    }

    // Atomic because the event thread increments them while the test thread polls them.
    std::atomic<int> started{0}, canceled{0};

private:
    std::atomic<int> &stops_;
};

TEST_F(KMRAudioPlayerTest, ASubclassMayBeItsOwnDelegate) {
    std::atomic<int> stops{0};
    auto own = KMRAudioPlayer::make<OwnDelegatePlayer>(stops);
    ASSERT_TRUE(own);
    // The expiry check below requires that registering itself as delegate does not keep the player
    // alive.
    own->setDelegate(own);
    const auto d = TestDecoder::make({.frames = 100000});
    ASSERT_TRUE(own->enqueueDecoder(d));
    ASSERT_TRUE(WaitUntil([&] { return own->started == 1; }));
    KMRAudioPlayer &base = *own;
    // Stopping through the base reference must reach the override once, and it cancels the running
    // decoder.
    base.stop();
    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(WaitUntil([&] { return own->canceled == 1; }));
    // The event thread may still hold the player for a message after the cancel's: the player ends with the
    // last reference, wherever that is dropped.
    std::weak_ptr<OwnDelegatePlayer> weak = own;
    // The event thread may still hold a reference, so expiry is awaited rather than asserted at
    // once.
    own.reset();
    EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
}

// The last reference dropped inside a delegate call, on the player's own event thread: its threads
// are taken down on a global queue.
TEST_F(KMRAudioPlayerTest, ALastReferenceDroppedOnTheEventThreadEndsThePlayerElsewhere) {
    oslog::CaptureSink log;
    makePlayer();
    // The callback owns a second pointer to the player; whichever of this reset and the test's own
    // runs last drops the player.
    auto held = std::make_shared<std::shared_ptr<KMRAudioPlayer>>(player);
    std::weak_ptr<KMRAudioPlayer> weak = player;
    delegate->setOnMessage([held](const Message &message) {
        if (message.name == "decodingStarted")
            held->reset();
    });
    enqueue(TestDecoder::make({.frames = 1000}));
    player.reset();
    // Teardown is confirmed by the player's destroyed log line; no join error may be logged.
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.message.starts_with("<AudioPlayer: ") && entry.message.ends_with("> destroyed");
    }));
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(log.contains(oslog::Level::error, "Unable to join"));
}

TEST_F(KMRAudioPlayerTest, ANilDecoderStopsTheProcess) {
    // The threadsafe style re-runs the test binary for each death check, which matters because the
    // player already runs threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    makePlayer();
    EXPECT_DEATH(player->playDecoder(nullptr), "Invalid parameter not satisfying: decoder != nullptr");
    // The death message must name the failed precondition exactly as written here.
    EXPECT_DEATH(player->formatWillBeGaplessIfEnqueued(nullptr), "Invalid parameter not satisfying: format != nullptr");
}

TEST_F(KMRAudioPlayerTest, GaplessFormatsMatchTheGraphsRateChannelsAndLayout) {
    makePlayer();
    using avfaudio::AVAudioChannelLayout;
    using avfaudio::AVAudioFormat;
    // Builds a channel layout from a tag, for formats that name their layout instead of only a
    // channel count.
    const auto layout = [](AudioChannelLayoutTag tag) { return AVAudioChannelLayout::layoutWithLayoutTag(tag); };
    const struct {
        const char *name;
        std::shared_ptr<AVAudioFormat> format;
        bool gapless;
    } cases[] = {
        {"the graph's own", AVAudioFormat::initStandardFormatWithSampleRate(44100, 2), true},
        {"another rate", AVAudioFormat::initStandardFormatWithSampleRate(48000, 2), false},
        {"another channel count", AVAudioFormat::initStandardFormatWithSampleRate(44100, 1), false},
        {"a stereo layout",
         AVAudioFormat::initStandardFormatWithSampleRate(44100, layout(kAudioChannelLayoutTag_Stereo)), true},
        {"16-bit interleaved", AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatInt16, 44100, 2, true),
         true},
    };
    // Against the 44.1 kHz stereo graph, rate and channel count decide; a stereo layout tag or
    // 16-bit interleaved samples still join gaplessly.
    for (const auto &entry : cases)
        EXPECT_EQ(player->formatWillBeGaplessIfEnqueued(entry.format), entry.gapless) << entry.name;

    // Against a graph in 5.1: equal layouts however written, other layouts not.
    const auto surround = TestDecoder::make({.channels = 6, .layoutTag = kAudioChannelLayoutTag_MPEG_5_1_A});
    enqueue(surround);
    ASSERT_TRUE(WaitUntil([&] { return player->sourceNode()->outputFormatForBus(0)->channelCount() == 6; }));
    EXPECT_TRUE(player->formatWillBeGaplessIfEnqueued(
        AVAudioFormat::initStandardFormatWithSampleRate(44100, layout(kAudioChannelLayoutTag_MPEG_5_1_A))));
    // Same rate and channel count but another 5.1 layout is not gapless, nor is six channels with
    // no layout named.
    EXPECT_FALSE(player->formatWillBeGaplessIfEnqueued(
        AVAudioFormat::initStandardFormatWithSampleRate(44100, layout(kAudioChannelLayoutTag_MPEG_5_1_C))));
    EXPECT_FALSE(player->formatWillBeGaplessIfEnqueued(AVAudioFormat::initStandardFormatWithSampleRate(44100, 6)));
}

} // namespace
} // namespace player_tests
