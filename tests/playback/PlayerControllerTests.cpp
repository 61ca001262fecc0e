#include "tests/playback/PlaybackFixture.h"

#include "playback/LXPlayerController.h"

#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace playback_tests {
namespace {

using Kind = LXPlaySequenceOrigin::Kind;
using RowChangeType = vantordb::Database::RowChangeType;

bool logged(const oslog::CaptureSink &log, oslog::Level level, const std::string &text) {
    return log.contains(level, text);
}

std::vector<std::int64_t> tracksOf(const std::vector<LXPlayableItem> &items) {
    std::vector<std::int64_t> tracks;
    for (const LXPlayableItem &item : items) {
        tracks.push_back(item.track);
    }
    return tracks;
}

// Stands between the player and its controller, answering with the controller's answers, and keeps the
// player's next-item step at its question about the first item that `holds` picks until the test lets it
// go (or 20 seconds have passed), so that the test can act while the engine's thread stands there.
class HeldNextItemStep final : public LXTrackProviding {
public:
    HeldNextItemStep(std::shared_ptr<LXPlayerController> controller,
                     std::function<bool(const LXPlayableItem &asked)> holds)
        : controller_(std::move(controller)), holds_(std::move(holds)) {}

    // Also lets the step go once the condition holds; it is asked on the engine's thread.
    void releaseWhen(std::function<bool()> condition) {
        std::lock_guard guard(mutex_);
        releaseWhen_ = std::move(condition);
    }
    bool waitUntilHeld() const {
        return eventually([&] {
            std::lock_guard guard(mutex_);
            return held_;
        });
    }
    void release() {
        std::lock_guard guard(mutex_);
        released_ = true;
    }
    // The items that the player's next-item step and its skips took, in the order taken.
    std::vector<LXPlayableItem> taken() const {
        std::lock_guard guard(mutex_);
        return taken_;
    }

    void updatePlaySequence() override { controller_->updatePlaySequence(); }
    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override {
        return took(controller_->itemBefore(item));
    }
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override {
        return took(controller_->itemAfter(item));
    }
    std::optional<LXPlayableItem> nextItemAfter(const LXPlayableItem &item) override {
        bool holds = false;
        {
            std::lock_guard guard(mutex_);
            holds = !held_ && holds_(item);
            held_ = held_ || holds;
        }
        if (holds) {
            eventually([&] {
                std::lock_guard guard(mutex_);
                return released_ || (releaseWhen_ && releaseWhen_());
            });
        }
        return took(controller_->nextItemAfter(item));
    }
    bool hasItemBefore(const LXPlayableItem &item) override { return controller_->hasItemBefore(item); }
    bool hasItemAfter(const LXPlayableItem &item) override { return controller_->hasItemAfter(item); }
    std::shared_ptr<KMRPCMDecoding> makeDecoder(const LXPlayableItem &item) override {
        return controller_->makeDecoder(item);
    }
    float replayGainLinearGain(const LXPlayableItem &item) override {
        return controller_->replayGainLinearGain(item);
    }

private:
    std::optional<LXPlayableItem> took(std::optional<LXPlayableItem> item) {
        if (item) {
            std::lock_guard guard(mutex_);
            taken_.push_back(*item);
        }
        return item;
    }

    const std::shared_ptr<LXPlayerController> controller_;
    const std::function<bool(const LXPlayableItem &)> holds_;
    mutable std::mutex mutex_;
    std::function<bool()> releaseWhen_;
    bool held_ = false;
    bool released_ = false;
    std::vector<LXPlayableItem> taken_;
};

TEST_F(ControllerTest, APlayRequestRecordsItsOriginAndPlaysTheInitialItem) {
    holdThePlayersNextItemStep();
    controller->setPlaySequenceNeedsUpdating(true);
    controller->playAlbums({beta, alpha}, b2);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::albums({beta, alpha}));
    EXPECT_FALSE(controller->playSequenceNeedsUpdating());
    EXPECT_TRUE(waitUntilPlaying(item(b2)));

    controller->setShuffling(true);
    controller->setShuffleMode(LXPlayerShuffleMode::byAlbum);
    controller->playPlaylist(1, e4);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::playlist(1));
    EXPECT_TRUE(waitUntilPlaying(entryItem(a1, e4)));

    // A sorted album list starts at the album's first track.
    controller->setShuffling(false);
    controller->playSortedAlbums(comp);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::sortedAlbums());
    EXPECT_TRUE(waitUntilPlaying(item(c2)));
    EXPECT_EQ(controller->itemAfter(item(c2)), item(c1));
}

TEST_F(ControllerTest, ASequenceThatCannotBeBuiltIsLoggedAndChangesNothing) {
    controller->playAlbum(alpha, a1);
    ASSERT_TRUE(waitUntilPlaying(item(a1)));
    // The player rebuilds a marked sequence when it asks for the next item, which it may still do: the
    // table goes first, so that rebuild fails too.
    onLibrary(*library,
              [](vantordb::Database &db) { db.execute("ALTER TABLE filtered_collection RENAME TO hidden;"); });
    controller->setPlaySequenceNeedsUpdating(true);
    oslog::CaptureSink log;
    controller->playAlbum(comp);
    ASSERT_EQ(comp, 3);
    EXPECT_TRUE(logged(log, oslog::Level::error, "Error playing single album 3: "));
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::album(alpha));
    EXPECT_TRUE(controller->playSequenceNeedsUpdating());
    EXPECT_EQ(playing(), item(a1));

    controller->playArtists({cat, dan});
    EXPECT_TRUE(logged(log, oslog::Level::error,
                       "Error playing multiple artists " + LXRowIDListDescription({cat, dan}) + ": "));
    controller->playAlbums({comp, alpha});
    EXPECT_TRUE(logged(log, oslog::Level::error,
                       "Error playing multiple albums " + LXRowIDListDescription({comp, alpha}) + ": "));
}

TEST_F(ControllerTest, AnEmptyOriginPlaysNothingAndAnUndecodableItemIsPresentedOnce) {
    std::vector<std::string> presented;
    LXPlayerController::setErrorPresentation(
        [&](const std::exception_ptr &error) { presented.push_back(foundation::stringWithFormat("%@", error)); });
    library->setFilter("nothing matches this");
    settle(*library);
    oslog::CaptureSink log;
    controller->playAlbum(alpha);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::album(alpha));
    EXPECT_TRUE(controller->hasPlaySequence());
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_TRUE(presented.empty());
    EXPECT_FALSE(logged(log, oslog::Level::error, "Error playing"));

    library->setFilter(std::nullopt);
    settle(*library);
    write([&](vantordb::Database &db) {
        db.execute("UPDATE track SET url_bookmark = NULL WHERE id = ?1;", {vantordb::DatabaseValue(a3)});
    });
    controller->playTrack(a3);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_NE(presented[0].find("Missing URL bookmark data"), std::string::npos);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::track(a3));
}

TEST_F(ControllerTest, ChangesMarkTheSequenceWhenTheyConcernItsOrigin) {
    struct Case {
        std::string name;
        LXPlaySequenceOrigin origin;
        std::function<void()> change;
        bool marks;
    };
    const auto changeOf = [&](std::string table, RowChangeType kind, std::int64_t row) {
        return [this, table, kind, row] { changed({{table, {{kind, {row}}}}}); };
    };
    const auto post = [&](const std::string &name) {
        return [this, name] { foundation::NotificationCenter::defaultCenter().post(name, library.get()); };
    };
    const std::vector<Case> cases{
        {"filter", LXPlaySequenceOrigin::album(alpha), post(LXLibraryFilterChanged()), true},
        {"track order, sorted tracks", LXPlaySequenceOrigin::sortedTracks(), post(LXLibraryTrackSortOrderChanged()),
         true},
        {"album order, sorted tracks", LXPlaySequenceOrigin::sortedTracks(), post(LXLibraryAlbumSortOrderChanged()),
         false},
        {"album order, sorted albums", LXPlaySequenceOrigin::sortedAlbums(), post(LXLibraryAlbumSortOrderChanged()),
         true},
        {"artist order, sorted artists", LXPlaySequenceOrigin::sortedArtists(), post(LXLibraryArtistSortOrderChanged()),
         true},
        {"artist order, album", LXPlaySequenceOrigin::album(alpha), post(LXLibraryArtistSortOrderChanged()), false},
        {"smart playlist order", LXPlaySequenceOrigin::smartPlaylist(2), post(LXLibrarySmartPlaylistSortOrderChanged()),
         true},
        {"inserted track", LXPlaySequenceOrigin::album(alpha), changeOf("track", RowChangeType::insert, 999), true},
        {"deleted track", LXPlaySequenceOrigin::album(alpha), changeOf("track", RowChangeType::delete_, 999), true},
        {"tags edited", LXPlaySequenceOrigin::album(alpha), changeOf("track", RowChangeType::update, a1), false},
        {"another playlist's entries", LXPlaySequenceOrigin::playlist(1),
         changeOf("playlist_entry", RowChangeType::update, 999), true},
        {"playlist entries, album", LXPlaySequenceOrigin::album(alpha),
         changeOf("playlist_entry", RowChangeType::insert, 999), false},
        {"this smart playlist", LXPlaySequenceOrigin::smartPlaylist(1),
         changeOf("smart_playlist", RowChangeType::update, 1), true},
        {"this smart playlist deleted", LXPlaySequenceOrigin::smartPlaylist(1),
         changeOf("smart_playlist", RowChangeType::delete_, 1), true},
        {"another smart playlist", LXPlaySequenceOrigin::smartPlaylist(1),
         changeOf("smart_playlist", RowChangeType::update, 2), false},
        {"smart playlist inserted", LXPlaySequenceOrigin::smartPlaylist(1),
         changeOf("smart_playlist", RowChangeType::insert, 1), false},
    };
    holdThePlayersNextItemStep();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.origin.kind) {
        case Kind::album: controller->playAlbum(c.origin.id); break;
        case Kind::playlist: controller->playPlaylist(c.origin.id); break;
        case Kind::smartPlaylist: controller->playSmartPlaylist(c.origin.id); break;
        case Kind::sortedTracks: controller->playSortedTracks(); break;
        case Kind::sortedAlbums: controller->playSortedAlbums(); break;
        default: controller->playSortedArtists(); break;
        }
        ASSERT_EQ(controller->playSequenceOrigin(), c.origin);
        ASSERT_FALSE(controller->playSequenceNeedsUpdating());
        c.change();
        EXPECT_EQ(controller->playSequenceNeedsUpdating(), c.marks);
    }
}

TEST_F(ControllerTest, MalformedNotificationsAreFaultsAndIgnored) {
    controller->playTrack(a1);
    ASSERT_TRUE(waitUntilPlaying(item(a1)));
    oslog::CaptureSink log;
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    center.post(LXLibraryChanged(), library.get());
    center.post(LXLibraryChanged(), library.get(), foundation::Dictionary{{"track", foundation::Value("rows")}});
    player->postNotification(LXPlayerPlaybackComplete(), {});
    player->postNotification(LXPlayerPlaybackComplete(), {{LXPlayableItemKey(), foundation::Value(a1)}});
    player->postNotification(LXPlayerPlaybackStateChanged(), {});
    player->postNotification(LXPlayerPlaybackStateChanged(), {{LXPlaybackStateKey(), foundation::Value(2)}});
    const std::vector<std::pair<std::string, std::size_t>> lines{
        {"Missing userInfo dictionary in LXLibraryChanged notification", 2},
        {"Missing LXPlayableItemKey in LXPlayerPlaybackComplete notification", 2},
        {"Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification", 2},
    };
    for (const auto &[line, count] : lines) {
        std::size_t found = 0;
        for (const oslog::Entry &entry : log.entries()) {
            found += entry.level == oslog::Level::fault && entry.message == line;
        }
        EXPECT_EQ(found, count) << line;
    }
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::track(a1));
    EXPECT_FALSE(controller->playSequenceNeedsUpdating());
}

TEST_F(ControllerTest, DeletingThePlayingTrackStopsOnceOnTheMainQueueAndDrops) {
    holdThePlayersNextItemStep();
    controller->playAlbum(alpha, a1);
    ASSERT_TRUE(waitUntilPlaying(item(a1)));
    NotificationLog states(player.get(), {LXPlayerPlaybackStateChanged()});
    changed({{"track", {{RowChangeType::delete_, {a1, a2}}}}, {"playlist_entry", {{RowChangeType::delete_, {e2}}}}});
    // Not inside the handler: the stop waits for the main queue.
    EXPECT_TRUE(controller->hasPlaySequence());
    EXPECT_TRUE(controller->playSequenceNeedsUpdating());
    EXPECT_TRUE(
        dispatch::runMainQueueUntil([&] { return player->isStopped(); }, dispatch::DispatchTimeInterval::seconds(20)));
    dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(5));
    EXPECT_FALSE(controller->hasPlaySequence());
    EXPECT_EQ(controller->playSequenceOrigin(), std::nullopt);
    EXPECT_FALSE(controller->playSequenceNeedsUpdating());
    std::size_t stops = 0;
    for (const NotificationLog::Entry &entry : states.entries()) {
        stops += entry.userInfo->at(LXPlaybackStateKey()).asInt64() == 0;
    }
    EXPECT_EQ(stops, 1u);
}

TEST_F(ControllerTest, DeletingThePlayingPlaylistEntryStops) {
    controller->playPlaylist(1, e3);
    ASSERT_TRUE(waitUntilPlaying(entryItem(b1, e3)));
    changed({{"playlist_entry", {{RowChangeType::delete_, {e3}}}}});
    EXPECT_TRUE(
        dispatch::runMainQueueUntil([&] { return player->isStopped(); }, dispatch::DispatchTimeInterval::seconds(20)));
}

TEST_F(ControllerTest, ARebuildStartsFromTheItemPlaying) {
    // Nothing playing: the flag stays.
    controller->setPlaySequenceNeedsUpdating(true);
    controller->updatePlaySequence();
    EXPECT_TRUE(controller->playSequenceNeedsUpdating());

    // A track origin rebuilds from its own track, whatever plays.
    controller->playTrack(a1);
    ASSERT_TRUE(waitUntilPlaying(item(a1)));
    controller->setRepeatMode(LXPlayerRepeatMode::one);
    controller->setPlaySequenceNeedsUpdating(true);
    controller->updatePlaySequence();
    EXPECT_FALSE(controller->playSequenceNeedsUpdating());
    EXPECT_EQ(controller->itemAfter(item(b2)), item(b2));
    controller->setRepeatMode(LXPlayerRepeatMode::off);

    // b1 is listed under its album artist, Bob: the walk goes on in the sorted artist list after Bob. It
    // plays longer than the engine decodes ahead, so that the player's next-item step, which would walk
    // the sequence on from the items it queues, stays out of what is asked here.
    giveFiles({b1}, 44100);
    makeSortedLists();
    controller->playSortedArtists(bob);
    ASSERT_TRUE(waitUntilPlaying(item(b1)));
    controller->setPlaySequenceNeedsUpdating(true);
    controller->updatePlaySequence();
    EXPECT_FALSE(controller->playSequenceNeedsUpdating());
    EXPECT_EQ(controller->itemAfter(item(b1)), item(b2));
    const std::optional<LXPlayableItem> next = controller->itemAfter(item(b2));
    ASSERT_TRUE(next);
    const std::set<std::int64_t> annsTracks{a1, a2, a3, a4, g1};
    EXPECT_TRUE(annsTracks.contains(next->track));
}

// Decoding runs ahead of what is heard: a rebuild from the item heard leaves the walk behind the item the
// player's next-item step asks about, and the step then goes on from there, not from the group after the
// one heard, which would bring back an item queued already. Here the rebuild comes while the step is asking
// about its item.
TEST_F(ControllerTest, TheNextItemStepAfterARebuildFromTheItemHeardGoesOnFromItsOwnItem) {
    // Bob's b1 and b2 and Ann's g1 are decoded while b1 is heard; Ann's album Alpha cannot be decoded
    // to its end while the stepped device renders nothing, so the player takes nothing after a2.
    giveFiles({a1, a2, a3, a4}, 44100);
    makeSortedLists();
    const auto step =
        std::make_shared<HeldNextItemStep>(controller, [&](const LXPlayableItem &asked) { return asked == item(g1); });
    player->setTrackProvider(step);
    controller->playSortedArtists(bob);
    ASSERT_TRUE(step->waitUntilHeld());
    EXPECT_EQ(playing(), item(b1));

    // While b1 is heard and the step asks about g1, a track comes and the window's validation rebuilds
    // from b1.
    changed({{"track", {{RowChangeType::insert, {999}}}}});
    controller->updatePlaySequence();
    EXPECT_FALSE(controller->playSequenceNeedsUpdating());
    EXPECT_TRUE(controller->hasItemAfter(item(b1)));

    step->release();
    ASSERT_TRUE(eventually([&] { return step->taken().size() == 3; }));
    EXPECT_EQ(tracksOf(step->taken()), (std::vector<std::int64_t>{b2, g1, a2}));
    EXPECT_EQ(controller->nextItemAfter(item(a2)), item(a1));
}

// A Next while the player's next-item step takes the item after the one whose decoding completed: both walk
// the shuffle, one after the other. Were the target taken between the step's look for a pending skip and
// its walk, the step would take the item after the target and queue it behind the item heard, where the
// target's play replaces it: that item would never be heard.
TEST_F(ControllerTest, ANextWhileTheNextItemStepTakesItsItemPlaysEveryItemAfterItsTarget) {
    // The engine decodes ahead two of Alpha's tracks, not three: the step after the first item asks at
    // once, and the Next, however late it comes after the step, still finds an item after the one taken.
    giveFiles({a1, a2, a3, a4}, 6000);
    controller->setShuffling(true);
    const auto step = std::make_shared<HeldNextItemStep>(controller, [](const LXPlayableItem &) { return true; });
    player->setTrackProvider(step);
    // A Next that comes while the step is taking its item waits for it: the step goes on then.
    oslog::CaptureSink log;
    step->releaseWhen([&] { return logged(log, oslog::Level::debug, "Skip waiting for the next item to be taken"); });
    const NotificationLog started(player.get(), {LXPlayerPlaybackStarted()});

    controller->playAlbum(alpha);
    ASSERT_TRUE(step->waitUntilHeld());
    player->skipToNextItem();
    step->release();
    // The skip's delayed play, then every item after it, heard.
    playToTheEnd([&] {
        EXPECT_TRUE(dispatch::runMainQueueUntil([&] { return player->isPlaying(); },
                                                dispatch::DispatchTimeInterval::seconds(20)));
    });

    std::vector<std::int64_t> heard;
    for (const NotificationLog::Entry &entry : started.entries()) {
        heard.push_back(entry.userInfo->at(LXPlayableItemKey()).asObject<const LXPlayableItem>()->track);
    }
    const std::vector<std::int64_t> taken = tracksOf(step->taken());
    ASSERT_FALSE(heard.empty());
    const auto target = std::ranges::find(taken, heard.front());
    EXPECT_EQ(heard, std::vector<std::int64_t>(target, taken.end())) << ::testing::PrintToString(taken);
}

TEST_F(ControllerTest, ARebuildForATrackGoneFromTheLibraryKeepsTheSequence) {
    makeSortedLists();
    controller->playSortedAlbums(alpha);
    std::optional<LXPlayableItem> current;
    ASSERT_TRUE(eventually([&] { return (current = playing()).has_value(); }));
    // Every track goes: the player's next-item step, which may rebuild the marked sequence meanwhile from
    // an item further on, finds its track gone as well.
    write([&](vantordb::Database &db) { db.execute("DELETE FROM track;"); });
    controller->setPlaySequenceNeedsUpdating(true);
    oslog::CaptureSink log;
    controller->updatePlaySequence();
    EXPECT_TRUE(controller->playSequenceNeedsUpdating());
    EXPECT_TRUE(controller->hasPlaySequence());
    EXPECT_FALSE(logged(log, oslog::Level::error, "Error updating play sequence"));
}

TEST_F(ControllerTest, AFailedRebuildIsLoggedAndKeepsTheOldSequence) {
    controller->playAlbum(alpha, a1);
    ASSERT_TRUE(waitUntilPlaying(item(a1)));
    // The player rebuilds a marked sequence when it asks for the next item: the table goes first.
    onLibrary(*library,
              [](vantordb::Database &db) { db.execute("ALTER TABLE filtered_collection RENAME TO hidden;"); });
    controller->setPlaySequenceNeedsUpdating(true);
    oslog::CaptureSink log;
    controller->updatePlaySequence();
    EXPECT_TRUE(logged(log, oslog::Level::error, "Error updating play sequence: "));
    EXPECT_TRUE(controller->playSequenceNeedsUpdating());
    EXPECT_TRUE(controller->hasItemAfter(item(a1)));
}

// The player takes the next item when the one playing has been decoded, and the completion comes later.
TEST_F(ControllerTest, AWalkOverAlbumsPlaysEveryTrackAndEndsAfterTheLast) {
    // Each track is shorter than the engine decodes ahead: the player takes each next item while the one
    // before is still heard.
    fillSortedTable("sorted_album", "album_id", {alpha, beta});
    const std::vector<std::int64_t> played = playToTheEnd([&] { controller->playSortedAlbums(); });
    ASSERT_EQ(played.size(), 6u) << ::testing::PrintToString(played);
    EXPECT_EQ((std::set<std::int64_t>(played.begin(), played.begin() + 4)), (std::set<std::int64_t>{a1, a2, a3, a4}));
    EXPECT_EQ(played[4], b1);
    EXPECT_EQ(played[5], b2);
    EXPECT_TRUE(dispatch::runMainQueueUntil([&] { return !controller->hasPlaySequence(); },
                                            dispatch::DispatchTimeInterval::seconds(20)));
}

TEST_F(ControllerTest, AShuffleKeepsItsSequenceUntilItsLastItemHasBeenHeard) {
    // The test takes each next item itself, as the player's next-item step does.
    holdThePlayersNextItemStep();
    controller->setShuffling(true);
    controller->playAlbum(alpha);
    std::optional<LXPlayableItem> current;
    ASSERT_TRUE(eventually([&] { return (current = playing()).has_value(); }));
    std::size_t items = 1;
    while (const std::optional<LXPlayableItem> next = controller->nextItemAfter(*current)) {
        complete(*current);
        EXPECT_TRUE(controller->hasPlaySequence());
        current = next;
        ++items;
    }
    EXPECT_EQ(items, 4u);
    EXPECT_TRUE(controller->hasPlaySequence());
    complete(*current);
    EXPECT_FALSE(controller->hasPlaySequence());

    // Repeating all, the last item's completion keeps the sequence.
    controller->setShuffling(false);
    controller->setRepeatMode(LXPlayerRepeatMode::all);
    controller->playAlbum(alpha, a4);
    EXPECT_TRUE(controller->nextItemAfter(item(a4)));
    complete(item(a4));
    EXPECT_TRUE(controller->hasPlaySequence());
}

// Each track is shorter than the engine decodes ahead, so the player takes each next item while an earlier
// one is still heard.
TEST_F(ControllerTest, AShuffleByTrackPlaysEveryItemOnceAndARebuildGoesOnFromTheItemTaken) {
    const std::vector<std::int64_t> tracks{a1, a2, a3, a4, b1, b2, c1, c2, g1};
    fillSortedTable("sorted_track", "track_id", tracks);
    controller->setShuffling(true);
    controller->setShuffleMode(LXPlayerShuffleMode::byTrack);
    const auto sorted = [](std::vector<std::int64_t> played) {
        std::ranges::sort(played);
        return played;
    };
    EXPECT_EQ(sorted(playToTheEnd([&] { controller->playSortedTracks(); })), tracks);

    // Marked once the first item is heard, the sequence is rebuilt when the next item is taken after one
    // whose decoding completed meanwhile. Rebuilt from that item, the new shuffle starts with it, so from
    // it on every item plays once; rebuilt from the item heard, it would come again.
    std::atomic<bool> marked{false};
    const foundation::ObserverToken observer = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerPlaybackStarted(), player.get(), [&](const foundation::Notification &) {
            if (!marked.exchange(true)) {
                controller->setPlaySequenceNeedsUpdating(true);
            }
        });
    const std::vector<std::int64_t> played = playToTheEnd([&] { controller->playSortedTracks(); });
    EXPECT_TRUE(marked.load());
    EXPECT_FALSE(controller->playSequenceNeedsUpdating());
    ASSERT_GE(played.size(), tracks.size()) << ::testing::PrintToString(played);
    EXPECT_EQ(sorted({played.end() - static_cast<std::ptrdiff_t>(tracks.size()), played.end()}), tracks)
        << ::testing::PrintToString(played);
}

TEST_F(ControllerTest, ReplayGainSetsTheMixersVolume) {
    write([&](vantordb::Database &db) {
        db.execute("UPDATE track SET replay_gain_track_gain = -8.5 WHERE id = ?1;", {vantordb::DatabaseValue(a1)});
    });
    const auto volume = [&] { return player->mainMixerNode()->outputVolume(); };
    controller->setEnableReplayGain(true);
    controller->setReplayGainPreamplification(6.0f);
    EXPECT_NEAR(controller->replayGainLinearGain(item(a1)), 0.74989f, 1e-4f);
    controller->playTrack(a1);
    ASSERT_TRUE(waitUntilPlaying(item(a1)));
    controller->applyReplayGain();
    EXPECT_NEAR(volume(), 0.74989f, 1e-4f);
    controller->setReplayGainPreamplification(8.5f);
    EXPECT_NEAR(volume(), 1.0f, 1e-5f);
    controller->setReplayGainPreamplification(2.5f);
    EXPECT_NEAR(volume(), 0.50119f, 1e-4f);
    controller->setEnableReplayGain(false);
    EXPECT_EQ(controller->replayGainLinearGain(item(a1)), 1.0f);
    controller->applyReplayGain();
    EXPECT_EQ(volume(), 1.0f);
}

} // namespace
} // namespace playback_tests
