/*
 * Exercises the recorder that turns player events into listening statistics: play time summed from
 * playing stretches, and play and skip rows per track. The fixture installs a recorder whose clock
 * reads an atomic millisecond counter, so each report sets the moment before calling the player's
 * state callback. Every check first waits for the queued database writes through sync. Two players
 * stand for two windows, whose stretches are timed separately. Malformed notifications and failed
 * writes are shown to be logged while leaving the totals and rows unchanged.
 */
#include "playback/LXStatisticsRecorder.h"

#include "playback/player/LXPlayableItemAttachment.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "tests/library/support/LibraryFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/AudioFixtures.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace playback_tests {
namespace {

using State = KMRAudioPlayerPlaybackState;

// A collection whose recorder reads the test's clock, with two players (two windows) on a virtual device
// and two tracks.
class StatisticsRecorderTest : public CollectionTest {
protected:
    void SetUp() override {
        // The factory is installed only around the base SetUp, so the recorder built there reads
        // the test clock. It is cleared afterwards so it does not carry over beyond this setup.
        LXCollection::setStatisticsRecorderFactory([this](const std::shared_ptr<LXCollection> &collection) {
            return std::make_shared<LXStatisticsRecorder>(collection, [this] {
                // The clock reads milliseconds on every call, so it sees whatever time the latest
                // report set.
                return LXStatisticsRecorder::TimePoint(std::chrono::milliseconds(milliseconds.load()));
            });
        });
        CollectionTest::SetUp();
        LXCollection::setStatisticsRecorderFactory(nullptr);
        ASSERT_NE(collection->statisticsRecorder(), nullptr);
        write([&](vantordb::Database &db) {
            first = insertTrack(db, {.url = "file:///music/first.flac"});
            second = insertTrack(db, {.url = "file:///music/second.flac"});
        });
        // Both players are created after the collection exists, and TearDown releases each of
        // them.
        for (std::shared_ptr<LXPlayer> *player : {&window1, &window2}) {
            *player = LXPlayer::create();
            ASSERT_NE(*player, nullptr);
        }
    }

    void TearDown() override {
        release(window1);
        release(window2);
    }

    // Reports the state from the player at the second, as the engine does.
    void report(LXPlayer &player, double second, State state) {
        // For example, 1.25 s becomes 1250 ms. The time is set before the callback so that the
        // recorder sees the new moment when it handles the state.
        milliseconds = static_cast<std::int64_t>(second * 1000);
        player.audioPlayerPlaybackStateChanged(player, state);
    }

    // Waits for the writes queued so far.
    double playTime() {
        return sync([](vantordb::Database &db) {
            // The value accumulates over the whole test, so callers compare differences rather
            // than absolute totals.
            return db.prepare("SELECT value FROM lyrafon WHERE key = 'play_time';")->front<double>();
        });
    }
    std::vector<std::int64_t> rows(const std::string &table) {
        return sync([&](vantordb::Database &db) {
            std::vector<std::int64_t> tracks;
            // The table name is spliced into the SQL text. Ordering by id lists the rows in the
            // order the tests expect them written.
            db.prepare("SELECT track_id FROM " + table + " ORDER BY id;")->results([&](const vantordb::Row &row) {
                tracks.push_back(row.value<std::int64_t>(0));
            });
            return tracks;
        });
    }

    // An opened decoder of a 44.1 kHz file carrying the track's item, as the player hands it to the engine.
    std::shared_ptr<KMRPCMDecoding> decoderOf(std::int64_t track) {
        // The file name depends only on the track id, so a second call for the same track rewrites
        // the same file.
        const std::filesystem::path path = directory.pathFor("t" + std::to_string(track) + ".wav");
        audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(audio_fixtures::Signal(441, 2, 16), 2, 16, 44100));
        std::shared_ptr<KMRPCMDecoding> decoder = audio_fixtures::OpenDecoder(path);
        LXAttachPlayableItem(*decoder, LXPlayableItem{track, LXTrackContainerType::none()});
        return decoder;
    }

    VirtualDevice device;
    std::atomic<std::int64_t> milliseconds{0};
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::shared_ptr<LXPlayer> window1;
    std::shared_ptr<LXPlayer> window2;
};

TEST_F(StatisticsRecorderTest, PlayTimeAddsEachPlayingStretchOnce) {
    struct Step {
        double second;
        State state;
        double playTime;
    };
    // Each case is a run of reports on window1, paired with the play time gained since that case
    // began. In the third case, playing again at 4 s restarts the stretch, so the pause at 10 s
    // adds 10 - 4 = 6, not 10.
    const std::vector<std::vector<Step>> cases{
        // Ten seconds, a pause, five seconds, a stop.
        {{0, State::playing, 0}, {10, State::paused, 10}, {20, State::playing, 10}, {25, State::stopped, 15}},
        // A stop after a pause counts nothing more.
        {{0, State::playing, 0}, {7, State::paused, 7}, {9, State::stopped, 7}},
        // A second report of playing starts the stretch again.
        {{0, State::playing, 0}, {4, State::playing, 0}, {10, State::paused, 6}},
        // Nothing plays: nothing to count.
        {{3, State::stopped, 0}, {4, State::paused, 0}},
        {{0, State::playing, 0}, {1.25, State::stopped, 1.25}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        // Totals carry over from earlier cases, so each case measures from its own starting value.
        const double before = playTime();
        for (const Step &step : cases[c]) {
            report(*window1, step.second, step.state);
            EXPECT_DOUBLE_EQ(playTime() - before, step.playTime) << "case " << c << " at " << step.second;
        }
    }
}

TEST_F(StatisticsRecorderTest, EachWindowsPlayerIsTimedOnItsOwn) {
    report(*window1, 0, State::playing);
    report(*window2, 5, State::playing);
    report(*window1, 8, State::stopped);
    // window1 played from 0 to 8 s. window2's stretch is still open and adds nothing yet.
    EXPECT_DOUBLE_EQ(playTime(), 8);
    report(*window2, 20, State::paused);
    // 8 + (20 - 5) = 23.
    EXPECT_DOUBLE_EQ(playTime(), 23);
    // A new player is a new key, even where the old one lay in memory.
    report(*window2, 30, State::playing);
    release(window2);
    window2 = LXPlayer::create();
    ASSERT_NE(window2, nullptr);
    // This stop comes from a player that never reported playing. The stretch opened at 30 s is
    // never closed, so the total stays at 23.
    report(*window2, 40, State::stopped);
    EXPECT_DOUBLE_EQ(playTime(), 23);
}

TEST_F(StatisticsRecorderTest, CompletedItemsCountAsPlaysAndEarlyCancelsAsSkips) {
    const std::shared_ptr<KMRPCMDecoding> firstDecoder = decoderOf(first);
    const std::shared_ptr<KMRPCMDecoding> secondDecoder = decoderOf(second);
    window1->audioPlayerRenderingComplete(*window1, firstDecoder);
    window2->audioPlayerRenderingComplete(*window2, secondDecoder);
    window1->audioPlayerRenderingComplete(*window1, firstDecoder);
    // The player tells a skip only for an item cut off in its first 20 seconds.
    window1->audioPlayerDecoderCanceled(*window1, secondDecoder, 19 * 44100);
    window2->audioPlayerDecoderCanceled(*window2, firstDecoder, 25 * 44100);
    EXPECT_EQ(rows("play_count"), (std::vector<std::int64_t>{first, second, first}));
    EXPECT_EQ(rows("skip_count"), (std::vector<std::int64_t>{second}));
    // The schema's triggers bring the tracks up to date.
    EXPECT_EQ(sync([&](vantordb::Database &db) {
                  // play_count * 10 + skip_count packs both counters into one number while each
                  // stays below ten. first has two plays and no skip, giving 20; second has one
                  // play and one skip, giving 11.
                  return count(db,
                               "SELECT play_count * 10 + skip_count FROM track WHERE id = " + std::to_string(first));
              }),
              20);
    EXPECT_EQ(sync([&](vantordb::Database &db) {
                  return count(db,
                               "SELECT play_count * 10 + skip_count FROM track WHERE id = " + std::to_string(second));
              }),
              11);
}

TEST_F(StatisticsRecorderTest, NotificationsWithoutTheirObjectOrKeyAreFaultsAndChangeNothing) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    const void *const player = static_cast<const LXPlayer *>(window1.get());
    oslog::CaptureSink log;
    report(*window1, 0, State::playing);
    // The clock moves to 5 s first. Had any post below been taken as a state change, the stretch
    // would have closed early and the final total would not be 10.
    milliseconds = 5000;
    center.post(LXPlayerPlaybackStateChanged(), player, foundation::Dictionary{});
    // A string where the state is expected is reported with the same fault as an absent key. So is
    // the next post, which carries a state but no player object.
    center.post(LXPlayerPlaybackStateChanged(), player,
                foundation::Dictionary{{LXPlaybackStateKey(), foundation::Value(std::string("paused"))}});
    center.post(LXPlayerPlaybackStateChanged(), nullptr,
                foundation::Dictionary{{LXPlaybackStateKey(), foundation::Value(std::int64_t{1})}});
    center.post(LXPlayerPlaybackComplete(), player, foundation::Dictionary{});
    center.post(LXPlayerPlaybackSkipped(), player,
                foundation::Dictionary{{LXPlayableItemKey(), foundation::Value(first)}});
    // The stretch that began before is still open.
    report(*window1, 10, State::paused);
    EXPECT_DOUBLE_EQ(playTime(), 10);
    EXPECT_TRUE(rows("play_count").empty());
    EXPECT_TRUE(rows("skip_count").empty());
    std::vector<std::string> faults;
    for (const oslog::Entry &entry : log.entries()) {
        if (entry.level == oslog::Level::fault) {
            faults.push_back(entry.message);
        }
    }
    // There are exactly five faults, one per malformed post, in posting order.
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification",
                          "Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification",
                          "Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification",
                          "Missing LXPlayableItemKey in LXPlayerPlaybackComplete notification",
                          "Missing LXPlayableItemKey in LXPlayerPlaybackSkipped notification",
                      }));
}

TEST_F(StatisticsRecorderTest, AFailedWriteIsLoggedAndLost) {
    oslog::CaptureSink log;
    // A track that is not in the library breaks the row's foreign key when the transaction commits.
    window1->audioPlayerRenderingComplete(*window1, decoderOf(second + 100));
    // The same absent track, cancelled after one second (44100 frames), counts as a skip and fails
    // the same way.
    window1->audioPlayerDecoderCanceled(*window1, decoderOf(second + 100), 44100);
    // Dropping the table makes the next play-time update fail. playTime() can no longer be used
    // after this.
    sync([](vantordb::Database &db) { db.execute("DROP TABLE lyrafon;"); });
    report(*window1, 4, State::playing);
    // This 2 s stretch produces a play-time write that fails.
    report(*window1, 6, State::stopped);
    EXPECT_TRUE(rows("play_count").empty());
    EXPECT_TRUE(rows("skip_count").empty());
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error updating play statistics: "));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error updating skip statistics: "));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error updating play time: "));
    // The next writes go on.
    window1->audioPlayerRenderingComplete(*window1, decoderOf(first));
    EXPECT_EQ(rows("play_count"), (std::vector<std::int64_t>{first}));
}

} // namespace
} // namespace playback_tests
