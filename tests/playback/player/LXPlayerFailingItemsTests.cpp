#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "tests/engine/player/AudioPlayerProbe.h"
#include "tests/engine/player/TestDecoder.h"
#include "tests/library/window/WindowFixture.h"
#include "tests/playback/player/PlayerFixture.h"

#include "platform/dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace playback_tests {
namespace {

// Items whose every decoder fails at its first read, as damaged files do, played on a device that plays in
// real time: a play that cancels a decoder has the render callback drain what that one left. The first item's
// read waits until the test lets it fail.
class FailingItemsTest : public PlayerTest {
protected:
    FailingItemsTest() : PlayerTest(coreaudio::VirtualOutputDevice::Configuration{.paced = true}) {}

    void SetUp() override {
        provider->sequence = {1, 2, 3, 4};
        provider->decoderMaker = [this](std::int64_t track) {
            player_tests::TestDecoder::Options options{
                .frames = 441000, .failAtChunk = 1, .seed = static_cast<unsigned>(track)};
            if (track == 1) {
                options.onDecode = [gate = firstRead()](int) { gate->wait(); };
            }
            return player_tests::TestDecoder::make(std::move(options));
        };
        PlayerTest::SetUp();
    }

    // The gate of the first item's next decoder.
    std::shared_ptr<player_tests::ReadGate> firstRead() {
        std::lock_guard lock(gateMutex_);
        return gate_;
    }
    // A new gate for the first item's next decoder.
    std::shared_ptr<player_tests::ReadGate> closeFirstRead() {
        std::lock_guard lock(gateMutex_);
        gate_ = std::make_shared<player_tests::ReadGate>();
        return gate_;
    }

    // The playback state the player posted last; none before it posted one.
    std::optional<std::int64_t> lastPosted() const {
        const std::vector<NotificationLog::Entry> entries = states.entries();
        if (entries.empty()) {
            return std::nullopt;
        }
        return entries.back().userInfo->at(LXPlaybackStateKey()).asInt64();
    }
    bool postedStoppedLast() const {
        const std::optional<std::int64_t> state = lastPosted();
        return !state || *state == static_cast<std::int64_t>(KMRAudioPlayerPlaybackState::stopped);
    }

    NotificationLog states{nullptr, {LXPlayerPlaybackStateChanged()}};

private:
    std::mutex gateMutex_;
    std::shared_ptr<player_tests::ReadGate> gate_ = std::make_shared<player_tests::ReadGate>();
};

// The rows a track table shows as playing, as it finds them: on each now-playing change it redraws the rows of
// both items, on each change of the playback state the row of the item the player answers, and a redrawn row
// is marked when the player then answers its item. Read on the player's event queue, where the table hears of
// the changes.
class PlayingMarks {
public:
    explicit PlayingMarks(LXPlayer &player) : player_(player) {
        foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
        tokens_.push_back(
            center.addObserver(LXPlayerNowPlayingChanged(), static_cast<const LXPlayer *>(&player),
                               [this](const foundation::Notification &notification) {
                                   for (const std::string &key : {LXNowPlayingKey(), LXPreviouslyPlayingKey()}) {
                                       if (const std::shared_ptr<const LXPlayableItem> item =
                                               notification.userInfo->at(key).asObject<const LXPlayableItem>()) {
                                           redraw(item->track);
                                       }
                                   }
                               }));
        tokens_.push_back(center.addObserver(LXPlayerPlaybackStateChanged(), static_cast<const LXPlayer *>(&player),
                                             [this](const foundation::Notification &) {
                                                 if (const std::optional<LXPlayableItem> playing =
                                                         player_.nowPlaying()) {
                                                     redraw(playing->track);
                                                 }
                                             }));
    }

    std::set<std::int64_t> marked() const {
        std::lock_guard guard(mutex_);
        return marked_;
    }

private:
    void redraw(std::int64_t track) {
        const std::optional<LXPlayableItem> playing = player_.nowPlaying();
        std::lock_guard guard(mutex_);
        if (playing && playing->track == track) {
            marked_.insert(track);
        } else {
            marked_.erase(track);
        }
    }

    LXPlayer &player_;
    mutable std::mutex mutex_;
    std::set<std::int64_t> marked_;
    std::vector<foundation::ObserverToken> tokens_;
};

// An item that fails at its first read, before it is heard, with two skips and a seek behind it: the skips'
// target is told as playing at once. The test's thread runs the main queue, so the skip is still pending when
// the failure has been dealt with; then either the target's delayed play comes and the target fails in turn, or
// the player is stopped, as the window stops it at each error. Neither item is heard; the last now-playing change
// leaves nothing playing and names the target as the item before, and no row that a table redrew on the
// player's changes is left marked as playing.
TEST_F(FailingItemsTest, AnItemThatFailsBeforeItIsHeardIsNamedAsTheOneBeforeNothing) {
    struct Case {
        const char *name;
        bool stopAtTheError;
    };
    for (const Case &c : {Case{"the skip's target fails as well", false},
                          Case{"the error stops the player while the skip is pending", true}}) {
        SCOPED_TRACE(c.name);
        // Shared with the handler, which may be called after the case.
        const auto reported = std::make_shared<std::atomic<int>>(0);
        player->setOnError([reported](const std::exception_ptr &, LXPlayer::ErrorScope) { ++*reported; });
        NotificationLog changes(player.get(), {LXPlayerNowPlayingChanged()});
        PlayingMarks marks(*player);
        const std::shared_ptr<player_tests::ReadGate> gate = closeFirstRead();
        player->play(item(1));
        ASSERT_TRUE(eventually([&] { return player->nowPlaying() == item(1); }));
        player->skipToNextItem();
        player->skipToNextItem();
        ASSERT_EQ(player->nowPlaying(), item(3));
        player->seekToPosition(0.99);
        gate->open();
        kmr::AudioPlayer &core = kmr::AudioPlayerProbe::player(*player);
        const auto engineIsDone = [&] {
            return kmr::AudioPlayerProbe::queuedDecoderCount(core) == 0 &&
                   kmr::AudioPlayerProbe::listedDecoders(core).empty() && player->isStopped();
        };
        // Without running the main queue: the engine has dropped the failed item and stopped.
        ASSERT_TRUE(eventually([&] { return reported->load() >= 1 && engineIsDone(); }));
        ASSERT_EQ(player->nowPlaying(), item(3));
        if (c.stopAtTheError) {
            player->stop();
        }
        ASSERT_TRUE(dispatch::runMainQueueUntil(
            [&] { return reported->load() >= (c.stopAtTheError ? 1 : 2) && engineIsDone() && !player->nowPlaying(); },
            dispatch::DispatchTimeInterval::seconds(20)));
        // A change for a decoder that has left the engine's list may still be on its way.
        dispatch::runMainQueueUntil([&] { return marks.marked().empty(); },
                                    dispatch::DispatchTimeInterval::seconds(20));
        EXPECT_EQ(marks.marked(), std::set<std::int64_t>{});
        const std::vector<NotificationLog::Entry> entries = changes.entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(itemIn(entries.back(), LXNowPlayingKey()), std::nullopt);
        EXPECT_EQ(itemIn(entries.back(), LXPreviouslyPlayingKey()), item(3));
        player->setOnError(nullptr);
    }
}

// What a user did to a window's player with damaged files, over and over for a few seconds: a play, two skips
// at once while the item is current, a seek near its end, and, as it fails, maybe a play of another item (as the
// error of the first is shown) and maybe a stop, a random choice in each round. A stop leaves the player stopped
// and posted so last; once the failures and the skips' delayed plays are done, the player is stopped with
// nothing playing, and the last state it posted, which the window's controls and the desktop's media controls
// show, is stopped.
TEST_F(FailingItemsTest, PlaysSkipsSeeksAndStopsOfFailingItemsLeaveThePlayerStopped) {
    std::mt19937 random(11);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    const auto settled = [&] {
        kmr::AudioPlayer &core = kmr::AudioPlayerProbe::player(*player);
        return kmr::AudioPlayerProbe::queuedDecoderCount(core) == 0 &&
               kmr::AudioPlayerProbe::listedDecoders(core).empty() && player->isStopped() &&
               player->nowPlaying() == std::nullopt && postedStoppedLast();
    };
    for (int round = 1; round <= 100 && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::shared_ptr<player_tests::ReadGate> gate = closeFirstRead();
        player->play(item(1));
        ASSERT_TRUE(eventually([&] { return player->nowPlaying() == item(1); }));
        player->skipToNextItem();
        player->skipToNextItem();
        EXPECT_EQ(player->nowPlaying(), item(3));
        player->seekToPosition(0.99);
        gate->open();
        if (random() % 2 == 0) {
            player->play(item(3));
        }
        if (random() % 2 == 0) {
            player->stop();
            EXPECT_TRUE(player->isStopped());
            EXPECT_TRUE(postedStoppedLast()) << lastPosted().value_or(-1);
        }
        ASSERT_TRUE(dispatch::runMainQueueUntil(settled, dispatch::DispatchTimeInterval::seconds(20)))
            << "posted " << lastPosted().value_or(-1) << ", state " << debugDescription(player->playbackState());
    }
}

} // namespace
} // namespace playback_tests
