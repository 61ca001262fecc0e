/*
 * Tests LXPlayer against the fixture's file provider and virtual output device. Some tests call
 * the player's engine callbacks directly, with decoders carrying items. Others play WAVE files and
 * run the device one cycle at a time, then compare the recorded first channel with the source
 * samples and the posted notifications with the expected order. Errors reach the test through
 * setOnError, in several tests only once the main queue is run. SkipTest starts four two-second
 * items playing and checks that skips are delayed, chained, and replaced by a later play or stop.
 * PlayerGraphTest uses a 48 kHz device to check the node chain and which nodes take a new rate.
 */
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayableItemAttachment.h"
#include "playback/player/LXPlayerNotifications.h"
#include "playback/sequences/LXRepeatAllPlaySequence.h"
#include "playback/sequences/LXRepeatOnePlaySequence.h"

#include "tests/library/window/WindowFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/playback/player/PlayerFixture.h"
#include "tests/playback/sequences/SequenceFixtures.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace playback_tests {
namespace {

// Each notification name and userInfo key function must return its fixed string, which observers
// outside the player match on.
TEST(PlayerNotificationsTest, NamesAndKeysFollowTheBundleIdentifier) {
    const std::vector<std::pair<std::string, std::string>> names{
        {LXPlayerPlaybackStarted(), "org.lyrafon.Lyrafon.Player.PlaybackStarted"},
        {LXPlayerPlaybackComplete(), "org.lyrafon.Lyrafon.Player.PlaybackComplete"},
        {LXPlayerPlaybackSkipped(), "org.lyrafon.Lyrafon.Player.PlaybackSkipped"},
        {LXPlayerNowPlayingChanged(), "org.lyrafon.Lyrafon.Player.NowPlayingChanged"},
        {LXPlayerPlaybackStateChanged(), "org.lyrafon.Lyrafon.Player.PlaybackStateChanged"},
        {LXPlayerAudioProcessingOverload(), "org.lyrafon.Lyrafon.Player.AudioProcessingOverload"},
        {LXPlayerOutputDeviceChanged(), "org.lyrafon.Lyrafon.Player.OutputDeviceChanged"},
        {LXPlayerDeviceSampleRateChanged(), "org.lyrafon.Lyrafon.Player.DeviceSampleRateChanged"},
        {LXPlayableItemKey(), "org.lyrafon.Lyrafon.Player.Notification.PlayableItem"},
        {LXNowPlayingKey(), "org.lyrafon.Lyrafon.Player.Notification.NowPlaying"},
        {LXPreviouslyPlayingKey(), "org.lyrafon.Lyrafon.Player.Notification.PreviouslyPlaying"},
        {LXPlaybackStateKey(), "org.lyrafon.Lyrafon.Player.Notification.PlaybackState"},
    };
    for (const auto &[name, expected] : names) {
        EXPECT_EQ(name, expected);
    }
}

// decoderOf writes the file at 44100 Hz, so twenty seconds is 882000 frames. A cut at 0 frames, at
// 882000 or past it posts nothing; 877590 lies inside the window and posts once.
TEST_F(PlayerTest, ASkipIsToldOnlyForAnItemCutOffInItsFirstTwentySeconds) {
    const std::shared_ptr<KMRPCMDecoding> decoder = decoderOf(1);
    NotificationLog skipped(player.get(), {LXPlayerPlaybackSkipped()});
    for (const std::int64_t frames : {std::int64_t{0}, std::int64_t{882000}, std::int64_t{900000}}) {
        // The player is passed as its own audio player, so the delegate method runs with no engine
        // in play.
        player->audioPlayerDecoderCanceled(*player, decoder, frames);
    }
    // Zero frames means nothing of the item was heard, so it is not a skip either.
    EXPECT_EQ(skipped.count(LXPlayerPlaybackSkipped()), 0u);
    player->audioPlayerDecoderCanceled(*player, decoder, 877590);
    ASSERT_EQ(skipped.count(LXPlayerPlaybackSkipped()), 1u);
    EXPECT_EQ(itemIn(skipped.entries()[0], LXPlayableItemKey()), item(1));
}

TEST_F(PlayerTest, NowPlayingNamesTheItemAnnouncedBefore) {
    NotificationLog changes(player.get(), {LXPlayerNowPlayingChanged()});
    // Each call's decoder carries its item, as the engine's would, so the player can name it in
    // the post.
    player->audioPlayerNowPlayingChanged(*player, decoderOf(1));
    player->audioPlayerNowPlayingChanged(*player, decoderOf(2));
    // A null decoder means nothing plays any more, so the now-playing value becomes the null value
    // while the previous one names item 2.
    player->audioPlayerNowPlayingChanged(*player, nullptr);
    const std::vector<NotificationLog::Entry> entries = changes.entries();
    ASSERT_EQ(entries.size(), 3u);
    // Each pair is (now playing, previously playing), and each previous value is the now value of
    // the post before it.
    const std::vector<std::pair<std::optional<LXPlayableItem>, std::optional<LXPlayableItem>>> expected{
        {item(1), std::nullopt}, {item(2), item(1)}, {std::nullopt, item(2)}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Both keys are always there; the empty value is the null value.
        EXPECT_TRUE(entries[i].userInfo->contains(LXNowPlayingKey()));
        EXPECT_TRUE(entries[i].userInfo->contains(LXPreviouslyPlayingKey()));
        EXPECT_EQ(itemIn(entries[i], LXNowPlayingKey()), expected[i].first) << i;
        EXPECT_EQ(itemIn(entries[i], LXPreviouslyPlayingKey()), expected[i].second) << i;
    }
}

// provider->makeDecoder is called here without LXAttachPlayableItem, unlike decoderOf, so the
// decoder carries no item.
TEST_F(PlayerTest, ADecoderWithoutItsItemGivesOnlyTheFaultLine) {
    wave(3, 44100);
    const std::shared_ptr<KMRPCMDecoding> decoder = provider->makeDecoder(item(3));
    NotificationLog posted(player.get(), {LXPlayerPlaybackStarted(), LXPlayerPlaybackComplete(),
                                          LXPlayerPlaybackSkipped(), LXPlayerNowPlayingChanged()});
    oslog::CaptureSink log;
    // Each of the four callbacks finds no item, logs one fault line and posts nothing, which is
    // why exactly 4 faults are counted below.
    player->audioPlayerRenderingStarted(*player, decoder);
    player->audioPlayerRenderingComplete(*player, decoder);
    player->audioPlayerDecoderCanceled(*player, decoder, 100);
    player->audioPlayerNowPlayingChanged(*player, decoder);
    EXPECT_TRUE(posted.entries().empty());
    std::size_t faults = 0;
    for (const oslog::Entry &entry : log.entries()) {
        // Only fault-level lines with this exact message count, so other log lines from the player
        // do not change the total.
        faults += entry.level == oslog::Level::fault &&
                  entry.message == "Missing LXPlayableItem associated object for " + decoder->description();
    }
    EXPECT_EQ(faults, 4u);
}

TEST_F(PlayerTest, AnItemPlayedIsAnnouncedFromItsFirstFrameToItsLast) {
    wave(1, 44100);
    NotificationLog posted(player.get(), {LXPlayerPlaybackStarted(), LXPlayerPlaybackComplete(),
                                          LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
    player->play(item(1));
    // The now-playing item is set before the device has run any cycle, so this waits without
    // rendering.
    EXPECT_TRUE(eventually([&] { return player->nowPlaying() == item(1); }));
    ASSERT_TRUE(eventually([&] {
        device.device->runCycles(1);
        // The second now-playing change is the null one posted once the item's audio has ended.
        return posted.count(LXPlayerNowPlayingChanged()) == 2;
    }));
    std::vector<std::string> names;
    for (const NotificationLog::Entry &entry : posted.entries()) {
        if (entry.name != LXPlayerPlaybackStateChanged()) {
            names.push_back(entry.name);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{LXPlayerNowPlayingChanged(), LXPlayerPlaybackStarted(),
                                               LXPlayerPlaybackComplete(), LXPlayerNowPlayingChanged()}));
    // The engine's threads post the state and the items each in their own order.
    const std::vector<NotificationLog::Entry> entries = posted.entries();
    const auto state = std::find_if(entries.begin(), entries.end(), [](const NotificationLog::Entry &entry) {
        return entry.name == LXPlayerPlaybackStateChanged();
    });
    ASSERT_NE(state, entries.end());
    // The test only checks the value carried by the first state change in the log.
    EXPECT_EQ(state->userInfo->at(LXPlaybackStateKey()).asInt64(), 3);
    // After the end of the audio nothing is current any more.
    EXPECT_EQ(player->nowPlaying(), std::nullopt);
}

TEST_F(PlayerTest, WithoutATrackProviderPlayingDoesNothing) {
    // An empty provider pointer: play and enqueue must then leave both the now-playing item and
    // the queue empty.
    player->setTrackProvider({});
    player->play(item(1));
    player->enqueue(item(1), true);
    EXPECT_EQ(player->nowPlaying(), std::nullopt);
    EXPECT_TRUE(player->queueIsEmpty());
}

// Both concern what plays, which the shell stops.
TEST_F(PlayerTest, TheEnginesErrorsGoToTheShell) {
    // One error comes from the engine itself and one from a decoder that aborts; both must reach
    // the handler scoped as playback.
    std::vector<std::string> errors;
    std::vector<LXPlayer::ErrorScope> scopes;
    player->setOnError([&](const std::exception_ptr &error, LXPlayer::ErrorScope scope) {
        errors.push_back(foundation::stringWithFormat("%@", error));
        scopes.push_back(scope);
    });
    player->audioPlayerEncounteredError(*player, foundation::posixError(EIO));
    player->audioPlayerDecodingAborted(*player, decoderOf(1), foundation::posixError(ENOENT), 0);
    ASSERT_EQ(errors.size(), 2u);
    // Different texts show that the two errors arrived, and not one error twice.
    EXPECT_NE(errors[0], errors[1]);
    EXPECT_EQ(scopes, std::vector<LXPlayer::ErrorScope>(2, LXPlayer::ErrorScope::playback));
}

TEST_F(PlayerTest, TheSequencePlaysAsTheExactConcatenationOfItsItems) {
    // The middle item is shorter than the engine decodes ahead, so its decoding completes while the first
    // item is still heard.
    std::vector<float> expected;
    // Distinct tones per track make a misplaced or repeated item show up in the comparison.
    for (const auto &[track, frames] : {std::pair{1, 30000}, std::pair{2, 10000}, std::pair{3, 30000}}) {
        const std::vector<std::int32_t> samples =
            audio_fixtures::Signal(frames, 2, 16, audio_fixtures::TonesWithPeaks{static_cast<std::uint64_t>(track)});
        wave(track, 44100, samples);
        // Samples are interleaved stereo, so stepping by 2 keeps the first channel; dividing by
        // 32768 maps 16-bit values to floats, e.g. 16384 becomes 0.5.
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            expected.push_back(static_cast<float>(samples[i]) / 32768.0f);
        }
        provider->sequence.push_back(track);
    }
    NotificationLog changes(player.get(), {LXPlayerNowPlayingChanged()});
    ASSERT_TRUE(playToTheEnd(item(1)));

    // Channel 0 of the recording, to match the first-channel samples built above.
    const std::vector<float> played = device.device->recordedFrames()[0];
    // The device records silence until the first item arrives, so the comparison starts at the
    // first non-zero sample.
    const auto first = std::find_if(played.begin(), played.end(), [](float sample) { return sample != 0.0f; });
    ASSERT_NE(first, played.end());
    ASSERT_GE(static_cast<std::size_t>(played.end() - first), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first));
    // Only silence may follow the three items: no gap inside, no repeat and nothing left over.
    EXPECT_TRUE(std::all_of(first + static_cast<std::ptrdiff_t>(expected.size()), played.end(),
                            [](float sample) { return sample == 0.0f; }));
    std::vector<std::optional<LXPlayableItem>> nowPlaying;
    for (const NotificationLog::Entry &entry : changes.entries()) {
        nowPlaying.push_back(itemIn(entry, LXNowPlayingKey()));
    }
    // The last change names nothing, once the third item has been heard to its end.
    EXPECT_EQ(nowPlaying, (std::vector<std::optional<LXPlayableItem>>{item(1), item(2), item(3), std::nullopt}));
}

// An item without audio (a download cut after its header), at another rate than the items around it, is passed
// over as if the third came next: the sequence plays as the concatenation of the others and ends by itself with
// the third item's completion, each item told started and complete in turn.
TEST_F(PlayerTest, AnItemWithoutAudioIsPassedOverAndTheSequenceEndsWithTheThird) {
    std::vector<float> expected;
    // Only tracks 1 and 3 have audio, so the expected signal leaves track 2 out.
    for (const std::int64_t track : {1, 3}) {
        const std::vector<std::int32_t> samples =
            audio_fixtures::Signal(20000, 2, 16, audio_fixtures::TonesWithPeaks{static_cast<std::uint64_t>(track)});
        wave(track, 44100, samples);
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            expected.push_back(static_cast<float>(samples[i]) / 32768.0f);
        }
    }
    // No samples: a WAVE header without frames, at a rate unlike its neighbours'.
    wave(2, 48000, std::vector<std::int32_t>{});
    provider->sequence = {1, 2, 3};
    NotificationLog posted(player.get(), {LXPlayerPlaybackStarted(), LXPlayerPlaybackComplete()});
    ASSERT_TRUE(playToTheEnd(item(1)));

    const std::vector<float> played = device.device->recordedFrames()[0];
    const auto first = std::find_if(played.begin(), played.end(), [](float sample) { return sample != 0.0f; });
    ASSERT_NE(first, played.end());
    ASSERT_GE(static_cast<std::size_t>(played.end() - first), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first));
    std::vector<std::pair<std::string, std::int64_t>> told;
    for (const NotificationLog::Entry &entry : posted.entries()) {
        told.emplace_back(entry.name == LXPlayerPlaybackStarted() ? "started" : "complete",
                          itemIn(entry, LXPlayableItemKey())->track);
    }
    // Track 2 is still told as started and complete, in its place between the others.
    EXPECT_EQ(told,
              (std::vector<std::pair<std::string, std::int64_t>>{
                  {"started", 1}, {"complete", 1}, {"started", 2}, {"complete", 2}, {"started", 3}, {"complete", 3}}));
}

// A repeat that would bring back only items without audio ends playback after them, as the end of the sequence
// does, instead of taking them again and again, unheard, and logging each time.
TEST_F(PlayerTest, ARepeatThatWouldBringBackOnlyItemsWithoutAudioEndsPlayback) {
    wave(1, 48000, std::vector<std::int32_t>{});
    wave(2, 32000, std::vector<std::int32_t>{});
    // Each case builds a repeat over a track source of the given tracks; every track in them has
    // no audio.
    const struct {
        const char *name;
        std::vector<std::int64_t> tracks;
        std::function<std::shared_ptr<LXPlaySequence>(std::unique_ptr<LXTrackSource>)> make;
    } repeats[] = {
        {"repeat one", {1}, [](auto source) { return std::make_shared<LXRepeatOnePlaySequence>(std::move(source)); }},
        {"repeat all of one track",
         {1},
         [](auto source) { return std::make_shared<LXRepeatAllPlaySequence>(std::move(source)); }},
        {"repeat all of two tracks",
         {1, 2},
         [](auto source) { return std::make_shared<LXRepeatAllPlaySequence>(std::move(source)); }},
    };
    for (const auto &repeat : repeats) {
        SCOPED_TRACE(repeat.name);
        provider->sequence = repeat.tracks;
        // With playSequence set, the provider answers the item after an item from the repeat
        // instead of from `sequence`.
        provider->playSequence = repeat.make(sequences_test::tracks(repeat.tracks));
        // A fresh log capture and notification log for each case, so that counts do not carry over
        // from the case before.
        oslog::CaptureSink log;
        NotificationLog completed(player.get(), {LXPlayerPlaybackComplete()});
        ASSERT_TRUE(playToTheEnd(item(1)));
        // Each track completes once and the repeat does not bring it back.
        EXPECT_EQ(completed.count(LXPlayerPlaybackComplete()), repeat.tracks.size());
        // A bound on the log lines that a repeat without end would exceed by logging once for each
        // pass.
        EXPECT_LT(log.entries().size(), 50u);
    }
}

TEST_F(PlayerTest, ANextItemThatCannotBeDecodedGoesToTheShellAndTheCurrentOneEnds) {
    wave(1, 44100, 20000);
    // This file is never written, so makeDecoder throws ENOENT and sets the provider's failed
    // flag, which lets readyToRender stop waiting for the sequence's end.
    provider->files[2] = directory.path() / "gone.wav";
    provider->sequence = {1, 2};
    std::atomic<int> errors{0};
    std::atomic<bool> onMain{true};
    std::atomic<bool> ofTheNextItem{true};
    const std::thread::id main = std::this_thread::get_id();
    player->setOnError([&](const std::exception_ptr &, LXPlayer::ErrorScope scope) {
        // Each flag stays true only while every call meets its check, so one call off the main
        // thread or of another scope turns it false for good.
        onMain = onMain && std::this_thread::get_id() == main;
        ofTheNextItem = ofTheNextItem && scope == LXPlayer::ErrorScope::nextItem;
        ++errors;
    });
    ASSERT_TRUE(playToTheEnd(item(1)));
    // The error reaches the shell through the main queue, which has not been run yet, so none has
    // arrived when playback ends.
    EXPECT_EQ(errors.load(), 0);
    EXPECT_TRUE(
        dispatch::runMainQueueUntil([&] { return errors.load() > 0; }, dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(errors.load(), 1);
    EXPECT_TRUE(onMain.load());
    EXPECT_TRUE(ofTheNextItem.load());
    // All 20000 frames of item 1 were heard before playback ended.
    EXPECT_GE(device.device->recordedFrameCount(), 20000u);
}

// An MP3 whose last frame is followed by more data without frames than the decoder searches for a next
// frame (3,000 zero bytes) ends with its last frame: it is heard to its end, no error goes to the shell, and
// the next item follows and is heard to its end.
TEST_F(PlayerTest, AnMP3EndingInDataWithoutFramesPlaysToItsEndAndTheNextItemFollows) {
    // 1.5 s of a tone, 36,000 frames at 24 kHz, stereo.
    provider->files[1] = LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/track-end-then-3000-zeros.mp3";
    // At the same rate, so that the engine joins the two.
    wave(2, 24000, 20000);
    // The second item's 20000 frames must follow the MP3 in the recording.
    provider->sequence = {1, 2};
    std::atomic<int> errors{0};
    // Any error of any scope counts, since none is expected.
    player->setOnError([&](const std::exception_ptr &, LXPlayer::ErrorScope) { ++errors; });
    NotificationLog posted(player.get(), {LXPlayerPlaybackStarted(), LXPlayerPlaybackComplete()});
    ASSERT_TRUE(playToTheEnd(item(1)));
    // Errors reach the shell on the main queue.
    dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(5));
    EXPECT_EQ(errors.load(), 0);
    std::vector<std::pair<std::string, std::int64_t>> told;
    for (const NotificationLog::Entry &entry : posted.entries()) {
        told.emplace_back(entry.name == LXPlayerPlaybackStarted() ? "started" : "complete",
                          itemIn(entry, LXPlayableItemKey())->track);
    }
    // Both items are told started and complete in turn, so the MP3's end did not cut playback
    // short.
    EXPECT_EQ(told, (std::vector<std::pair<std::string, std::int64_t>>{
                        {"started", 1}, {"complete", 1}, {"started", 2}, {"complete", 2}}));
    // The first item at the device's rate, less a frame's worth for the resampler, then the second.
    EXPECT_GE(device.device->recordedFrameCount(), (36000u - 1152 + 20000) * 44100 / 24000);
}

// The engine finds nothing left to play on its events queue and tells the player, which then stops the
// engine; a play request whose decoder was enqueued before that stop goes ahead. The race is driven: the events
// queue is held where the end is decided, the engine lock while the queue goes on to stop, and the request
// enqueues its decoder then.
// The engine completes an item's decoding well before it is heard, and the player then finds the next one: a
// stop meanwhile leaves the player stopped, the next item neither queued nor current.
TEST_F(PlayerTest, AStopWhileTheNextItemIsFoundKeepsThePlayerStopped) {
    // Track 2 is written so that the engine has a next item it could answer with.
    wave(1, 44100);
    wave(2, 44100);
    provider->sequence = {1, 2};
    // Returns once the stop has happened during the request for the next item and the engine has
    // dropped track 1's decoder.
    stopWhileTheNextItemIsFound(1);
    EXPECT_TRUE(player->isStopped());
    EXPECT_TRUE(player->queueIsEmpty());
    // Neither the cancelled item nor the answer to the request may be left as the current decoder.
    EXPECT_EQ(player->currentDecoder(), nullptr);
    EXPECT_EQ(player->nowPlaying(), std::nullopt);
}

TEST_F(PlayerTest, APlayRequestMadeAsTheAudioEndsGoesAhead) {
    wave(1, 44100);
    wave(2, 44100, 30000);
    // Two promises join the test and the notification observer: `entered` tells that the events
    // queue is held and `release` lets it go on; `armed` lets only the first null change hold it.
    struct Hold {
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> armed{true};
    };
    const auto hold = std::make_shared<Hold>();
    // On the player's event queue, within the engine's end of audio: nothing plays any more.
    const foundation::ObserverToken observer = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerNowPlayingChanged(), player.get(), [hold](const foundation::Notification &notification) {
            // A null now-playing value is the engine's end of audio, the point at which it decides
            // that nothing is left.
            if (!notification.userInfo->at(LXNowPlayingKey()).asObject<const LXPlayableItem>() &&
                hold->armed.exchange(false)) {
                hold->entered.set_value();
                hold->released.wait();
            }
        });
    // Ends the hold also when the test fails on the way, before the observation ends (which waits for it).
    const struct ReleaseAtEnd {
        std::shared_ptr<Hold> hold;
        ~ReleaseAtEnd() {
            // set_value throws future_error when the test has already released the hold, and that
            // is ignored here.
            try {
                hold->release.set_value();
            } catch (const std::future_error &) {
            }
        }
    } releaseAtEnd{hold};
    NotificationLog started(player.get(), {LXPlayerPlaybackStarted()});
    player->play(item(1));
    std::future<void> entered = hold->entered.get_future();
    // The device runs until the events queue is held inside the end of audio.
    ASSERT_TRUE(eventually([&] {
        if (readyToRender()) {
            device.device->runCycles(1);
        }
        return entered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));

    // The probe reaches the engine's lock and decoder lists, which the player does not expose.
    kmr::AudioPlayer &core = kmr::AudioPlayerProbe::player(*player);
    std::promise<void> locked, go;
    const std::shared_future<void> goes = go.get_future().share();
    // modifyProcessingGraph holds the engine lock while its block runs, and the block waits for
    // `go`, so the lock stays taken.
    std::thread graph([&] {
        player->modifyProcessingGraph([&](const std::shared_ptr<avfaudio::AVAudioEngine> &) {
            locked.set_value();
            goes.wait();
        });
    });
    // The hold is released only once the lock is held, so the events queue reaches the stop while
    // it cannot take the lock.
    locked.get_future().wait();
    hold->release.set_value();
    // The events queue has decided and waits for the engine lock to stop the engine.
    const bool decided = eventually([&] { return kmr::AudioPlayerProbe::engineLockHasWaiters(core); });
    std::thread request;
    std::atomic<bool> requested{false};
    // The request is started only if the queue was seen waiting, so that it enqueues its decoder
    // between the decision and the stop.
    if (decided) {
        request = std::thread([&] {
            try {
                player->play(item(2));
                requested = true;
            } catch (...) {
            }
        });
    }
    // Counts decoders both queued and listed, since either shows that the request's decoder got in
    // before the stop.
    const bool enqueued = decided && eventually([&] {
                              return kmr::AudioPlayerProbe::queuedDecoderCount(core) +
                                         kmr::AudioPlayerProbe::listedDecoders(core).size() >
                                     0;
                          });
    // The lock is released and both threads joined before any ASSERT, because a joinable
    // std::thread that is destroyed calls std::terminate.
    go.set_value();
    graph.join();
    if (request.joinable()) {
        request.join();
    }
    ASSERT_TRUE(decided);
    ASSERT_TRUE(enqueued);
    EXPECT_TRUE(requested.load());

    // The engine's stop must not drop the request: item 2 is eventually told started.
    EXPECT_TRUE(eventually([&] {
        if (readyToRender()) {
            device.device->runCycles(1);
        }
        const std::vector<NotificationLog::Entry> entries = started.entries();
        return std::any_of(entries.begin(), entries.end(), [](const NotificationLog::Entry &entry) {
            return itemIn(entry, LXPlayableItemKey()) == item(2);
        });
    }));
    EXPECT_TRUE(player->isPlaying());
}

// Four long items of distinct signals, the first playing.
class SkipTest : public PlayerTest {
protected:
    // Each item is 88200 frames, two seconds at 44100 Hz, so none ends during a test.
    void SetUp() override {
        PlayerTest::SetUp();
        for (const std::int64_t track : {1, 2, 3, 4}) {
            const std::vector<std::int32_t> samples =
                audio_fixtures::Signal(88200, 2, 16, audio_fixtures::TonesWithPeaks{static_cast<std::uint64_t>(track)});
            wave(track, 44100, samples);
            std::vector<float> &start = starts[track];
            // The first 32 samples of the first channel (i below 64, stepping by 2) make the
            // pattern that heard() searches for.
            for (std::size_t i = 0; i < 64; i += 2) {
                start.push_back(static_cast<float>(samples[i]) / 32768.0f);
            }
            provider->sequence.push_back(track);
        }
        NotificationLog changes(player.get(), {LXPlayerNowPlayingChanged()});
        player->play(item(1));
        // Waits for one now-playing change and over 2048 recorded frames, so that item 1 is
        // audibly under way before each test.
        ASSERT_TRUE(eventually([&] {
            if (readyToRender()) {
                device.device->runCycles(1);
            }
            return player->isPlaying() && changes.count(LXPlayerNowPlayingChanged()) == 1 &&
                   device.device->recordedFrameCount() > 2048;
        }));
    }

    // The item on the engine's current decoder, unlike nowPlaying, which a pending skip already
    // sets to its target.
    std::optional<LXPlayableItem> engineItem() const {
        const std::shared_ptr<KMRPCMDecoding> decoder = player->currentDecoder();
        const std::shared_ptr<const LXPlayableItem> found = decoder ? LXAttachedPlayableItem(*decoder) : nullptr;
        return found ? std::optional<LXPlayableItem>(*found) : std::nullopt;
    }
    bool heard(std::int64_t track) const {
        // Searches the first channel of the whole recording for the track's opening samples, so a
        // track is heard if its start played at any point.
        const std::vector<float> played = device.device->recordedFrames()[0];
        return std::search(played.begin(), played.end(), starts.at(track).begin(), starts.at(track).end()) !=
               played.end();
    }
    // Runs the main queue until a block dispatched now, after the skip's delay and a margin, has run.
    static void waitPastTheSkipDelay() {
        bool ran = false;
        dispatch::DispatchQueue::main()->asyncAfter(
            dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(400), [&] { ran = true; });
        ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return ran; }, dispatch::DispatchTimeInterval::seconds(20)));
    }

    std::map<std::int64_t, std::vector<float>> starts;
};

TEST_F(SkipTest, QuickSkipsBecomeOneDelayedPlayOfTheLastTarget) {
    NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
    // Three presses from item 1 go to 2, 3 and then 4; the later presses come within the delay of
    // the first.
    for (int press = 0; press < 3; ++press) {
        player->skipToNextItem();
    }
    const auto lastPress = std::chrono::steady_clock::now();
    // During the pending skip the player stays paused and already tells the target as playing.
    EXPECT_TRUE(player->isPaused());
    EXPECT_EQ(player->nowPlaying(), item(4));
    ASSERT_TRUE(
        dispatch::runMainQueueUntil([&] { return player->isPlaying(); }, dispatch::DispatchTimeInterval::seconds(20)));
    const auto waited = std::chrono::steady_clock::now() - lastPress;
    // At least 250 ms elapse after the last press before playback resumes, so each press restarts
    // the delay.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(10));
    ASSERT_TRUE(eventually([&] {
        if (readyToRender()) {
            device.device->runCycles(1);
        }
        // Three changes come from the skips and the fourth from the engine once it plays item 4.
        return posted.count(LXPlayerNowPlayingChanged()) >= 4 && device.device->recordedFrameCount() > 16384;
    }));

    std::vector<std::pair<std::optional<LXPlayableItem>, std::optional<LXPlayableItem>>> changes;
    std::size_t pauses = 0;
    for (const NotificationLog::Entry &entry : posted.entries()) {
        if (entry.name == LXPlayerNowPlayingChanged()) {
            changes.emplace_back(itemIn(entry, LXNowPlayingKey()), itemIn(entry, LXPreviouslyPlayingKey()));
        } else {
            // State value 1 is counted as a pause, and the three presses must post only one.
            pauses += entry.userInfo->at(LXPlaybackStateKey()).asInt64() == 1;
        }
    }
    EXPECT_EQ(pauses, 1u);
    // The skips chain from target to target; the engine's own post still names what it played before.
    EXPECT_EQ(changes, (std::vector<std::pair<std::optional<LXPlayableItem>, std::optional<LXPlayableItem>>>{
                           {item(2), item(1)}, {item(3), item(2)}, {item(4), item(3)}, {item(4), item(1)}}));
    EXPECT_TRUE(heard(4));
    // Items 2 and 3 were only passed through as targets, so their decoders never played.
    EXPECT_FALSE(heard(2));
    EXPECT_FALSE(heard(3));
}

TEST_F(SkipTest, PausedTheTargetIsLoadedAndStaysPaused) {
    // The player is paused before the skips, so the delayed load must not resume it.
    player->pause();
    player->skipToNextItem();
    player->skipToNextItem();
    // Only the main queue runs the delayed load, so it is driven until the engine holds item 3.
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return engineItem() == item(3); },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_TRUE(player->isPaused());
    EXPECT_EQ(player->nowPlaying(), item(3));
}

TEST_F(SkipTest, ThePreviousItemIsReachedTheSameWay) {
    player->play(item(3));
    ASSERT_TRUE(eventually([&] { return player->nowPlaying() == item(3); }));
    player->skipToPreviousItem();
    // The target of the previous-item skip is told at once, before the engine loads it.
    EXPECT_EQ(player->nowPlaying(), item(2));
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return engineItem() == item(2); },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(SkipTest, NextOnTheLastItemDoesNothing) {
    // Item 4 is the last in `sequence`, so the provider has no item after it.
    player->play(item(4));
    ASSERT_TRUE(eventually([&] { return player->nowPlaying() == item(4); }));
    NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
    player->skipToNextItem();
    EXPECT_TRUE(player->isPlaying());
    // No now-playing or state change is posted, so the skip was ignored entirely.
    EXPECT_EQ(posted.entries().size(), 0u);
}

// The target of a skip that a play request or a stop replaces was told as playing: a now-playing change names it
// as the item before the one played instead, or before nothing, since the engine never plays it.
TEST_F(SkipTest, APlayRequestOrAStopDuringAPendingSkipWins) {
    // changed() looks for a post with both the given now-playing and previously-playing values.
    NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged()});
    const auto changed = [&](std::optional<LXPlayableItem> now, std::optional<LXPlayableItem> previous) {
        const std::vector<NotificationLog::Entry> entries = posted.entries();
        return std::any_of(entries.begin(), entries.end(), [&](const NotificationLog::Entry &entry) {
            return itemIn(entry, LXNowPlayingKey()) == now && itemIn(entry, LXPreviouslyPlayingKey()) == previous;
        });
    };
    // Skip target is 2; the play of 3 replaces it, so 2 is named as the item before 3.
    player->skipToNextItem();
    player->play(item(3));
    EXPECT_TRUE(changed(item(3), item(2)));
    EXPECT_TRUE(eventually([&] { return player->nowPlaying() == item(3); }));
    // Past the delay the replaced skip must not have loaded item 2 over item 3.
    waitPastTheSkipDelay();
    EXPECT_EQ(engineItem(), item(3));

    // From item 3 the skip targets 4, and the stop then names 4 as the item before nothing.
    player->skipToNextItem();
    player->stop();
    EXPECT_TRUE(changed(std::nullopt, item(4)));
    EXPECT_TRUE(eventually([&] { return player->nowPlaying() == std::nullopt; }));
    waitPastTheSkipDelay();
    EXPECT_TRUE(player->isStopped());
    EXPECT_EQ(engineItem(), std::nullopt);
}

TEST_F(SkipTest, AFailedDelayedPlayStopsAndGoesToTheShell) {
    // Without item 2's file, its decoder cannot be made when the delayed play runs.
    std::filesystem::remove(provider->files.at(2));
    std::vector<std::string> errors;
    std::vector<LXPlayer::ErrorScope> scopes;
    player->setOnError([&](const std::exception_ptr &error, LXPlayer::ErrorScope scope) {
        errors.push_back(foundation::stringWithFormat("%@", error));
        scopes.push_back(scope);
    });
    oslog::CaptureSink log;
    NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged()});
    player->skipToNextItem();
    ASSERT_TRUE(
        dispatch::runMainQueueUntil([&] { return !errors.empty(); }, dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_TRUE(player->isStopped());
    // The failed play is reported with the playback scope, once.
    EXPECT_EQ(scopes, std::vector<LXPlayer::ErrorScope>{LXPlayer::ErrorScope::playback});
    std::size_t lines = 0;
    for (const oslog::Entry &entry : log.entries()) {
        // The logged line must be the prefix followed by the same error text the shell got,
        // exactly once.
        lines += entry.level == oslog::Level::error && entry.message == "Error starting player: " + errors[0];
    }
    EXPECT_EQ(lines, 1u);
    // The target told as playing at the skip is named as the item before nothing.
    const std::vector<NotificationLog::Entry> entries = posted.entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const NotificationLog::Entry &entry) {
        return itemIn(entry, LXNowPlayingKey()) == std::nullopt && itemIn(entry, LXPreviouslyPlayingKey()) == item(2);
    }));
}

class PlayerGraphTest : public PlayerTest {
protected:
    // The device runs at 48000 Hz, unlike the 44100 Hz files, so rates before and after the
    // converter differ.
    PlayerGraphTest() : PlayerTest({48000, 2, 0}) {}
};

TEST_F(PlayerGraphTest, ConverterAndEqualizerStandBetweenSourceAndMixer) {
    const std::shared_ptr<avfaudio::AVAudioNode> mixer = player->mainMixerNode();
    ASSERT_NE(player->converter(), nullptr);
    ASSERT_NE(player->equalizer(), nullptr);
    // The chain checked here, from the source to the output: source, converter, equalizer, main
    // mixer, output.
    EXPECT_EQ(feeding(player->outputNode()), mixer);
    EXPECT_EQ(feeding(mixer), player->equalizer());
    EXPECT_EQ(feeding(player->equalizer()), player->converter());
    EXPECT_EQ(feeding(player->converter()), player->sourceNode());
    EXPECT_EQ(inputRate(mixer), 48000);
    EXPECT_EQ(inputRate(player->equalizer()), 48000);
    // The converter's input takes the source's rate, and the equalizer and mixer take the device's
    // rate.
    EXPECT_EQ(inputRate(player->converter()), player->sourceNode()->outputFormatForBus(0)->sampleRate());
    ASSERT_NE(player->mainMixerNodeOutputVolumeParameter(), nullptr);
    EXPECT_EQ(player->mainMixerNodeOutputVolumeParameter()->parameterID(), 0u);
    EXPECT_EQ(player->mainMixerNodeOutputVolumeParameter()->scope(), 2u);
    EXPECT_TRUE(player->mainMixerNodeAUAudioUnitScheduleParameterBlock());
}

TEST_F(PlayerGraphTest, ANewFormatReachesOnlyTheConverter) {
    // Each file is one second long at its own rate, so the first is still playing when the second
    // is requested.
    wave(1, 44100, 44100);
    wave(2, 96000, 96000);
    player->play(item(1));
    ASSERT_TRUE(eventually([&] { return inputRate(player->converter()) == 44100; }));
    player->play(item(2));
    ASSERT_TRUE(eventually([&] { return inputRate(player->converter()) == 96000; }));
    // A new item keeps the same source node and changes only the converter's input format.
    EXPECT_EQ(feeding(player->converter()), player->sourceNode());
    EXPECT_EQ(inputRate(player->equalizer()), 48000);
    EXPECT_EQ(inputRate(player->mainMixerNode()), 48000);
}

TEST_F(PlayerGraphTest, AConfigurationChangeReconnectsAtTheNewMixerRate) {
    // Taken before the change, to show that the converter's input rate follows the source and not
    // the device.
    const std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat = player->converter()->inputFormatForBus(0);
    device.device->setSampleRate(96000);
    // The rate is set first, so the configuration change finds the device at 96000 Hz.
    device.device->raiseConfigurationChange();
    // The rate change and the configuration change each reconnect the graph: the second may be under way
    // when the first is done, so the whole graph is looked at at once.
    EXPECT_TRUE(eventually([&] {
        return inputRate(player->equalizer()) == 96000 && inputRate(player->mainMixerNode()) == 96000 &&
               feeding(player->equalizer()) == player->converter() &&
               feeding(player->converter()) == player->sourceNode() &&
               inputRate(player->converter()) == sourceFormat->sampleRate();
    }));
}

} // namespace
} // namespace playback_tests
