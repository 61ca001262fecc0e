/*
 * Playback tests of the artist detail and the artist list over a base fixture with a real
 * controller and player on a virtual output device. The detail fixture shows the controller and
 * starts playback through playDefault: or a delegate double-click. It then checks the controller's
 * play sequence origin and the track field of the playing track's item as the player's state
 * changes. The list fixture selects b2 in the library before the list exists, then checks the
 * derived artist selection, the play commands, dropping files from outside, and Select Now
 * Playing. Artist ids are read from each track's apparent_artist_id after the base SetUp.
 */
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"
#include "tests/ui/artists-playlists/LXArtistClicks.h"

#include "ui/artists-playlists/LXArtistDetailViewController.h"
#include "ui/artists-playlists/LXArtistTrackItem.h"
#include "ui/artists-playlists/LXArtistViewController.h"

#include "engine/player/KMRPlaybackValues.h"
#include "import/LXImporter.h"
#include "playback/LXPlaySequenceOrigin.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TextField.h"

#include <QDropEvent>
#include <QMimeData>

#include <filesystem>

// The artist detail over a window library with a real player controller on the virtual output device, the
// tracks WAVE files.
class ArtistDetailPlaybackTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // A fatal failure in the base SetUp leaves no library or player, so nothing else here can
        // run.
        if (HasFatalFailure())
            return;
        // ann is the artist of a1 and bob the artist of b2.
        ann = apparentArtist(a1);
        bob = apparentArtist(b2);
        detail = std::make_shared<LXArtistDetailViewController>();
        detail->setLibrary(library);
        window = showInWindow(detail, QSize(600, 800));
        ASSERT_FALSE(HasFailure());
    }

    void TearDown() override {
        closeWindow(window);
        detail.reset();
        test_support::runUntilIdle();
        ControllerTest::TearDown();
    }

    std::int64_t apparentArtist(std::int64_t track) {
        // Uses the count helper to read one integer column of one track row.
        return sync([&](vantordb::Database &db) {
            return count(db, "SELECT apparent_artist_id FROM track WHERE id = " + std::to_string(track) + ";");
        });
    }

    // Shows the artists and waits until the view shows the track.
    void show(const std::vector<std::int64_t> &artists, std::int64_t shown) {
        foundation::Array array;
        for (const std::int64_t artist : artists)
            array.push_back(foundation::Value(artist));
        detail->setRepresentedObject(foundation::Value(std::move(array)));
        // Waits only until the given track has an index path, not for every item.
        ASSERT_TRUE(test_support::runUntil(
            [&] { return detail->dataSource() && detail->dataSource()->indexPath(shown).has_value(); }));
    }

    std::shared_ptr<LXArtistTrackItem> itemOf(std::int64_t track) {
        // Laying out first makes the item exist. The result is null when no item is there or the
        // item is not an LXArtistTrackItem.
        detail->collectionView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<LXArtistTrackItem>(
            detail->collectionView()->itemAtIndexPath(*detail->dataSource()->indexPath(track)));
    }

    std::int64_t ann = 0, bob = 0;
    std::shared_ptr<LXArtistDetailViewController> detail;
    appkit::Window *window = nullptr;
};

TEST_F(ArtistDetailPlaybackTest, PlayingFollowsTheShownArtistsAndTheRowOfTheTrackPlayingShowsIt) {
    show({ann}, a1);
    // One artist shown: the default plays that artist.
    ASSERT_TRUE(detail->tryToPerform("playDefault:", nullptr));
    ASSERT_TRUE(test_support::runUntil([&] { return controller->playSequenceOrigin().has_value(); }));
    EXPECT_EQ(controller->playSequenceOrigin()->kind, LXPlaySequenceOrigin::Kind::artist);
    EXPECT_EQ(controller->playSequenceOrigin()->id, ann);

    show({bob, ann}, b2);
    // A double-click (the collection view hands it to its delegate) plays every shown artist, in their order,
    // from the clicked track.
    auto &view = static_cast<LXCollectionView &>(*detail->collectionView());
    // The delegate call stands in for a real double-click on b2.
    static_cast<LXCollectionViewDelegate &>(*detail).doubleClickedItem(view, *detail->dataSource()->indexPath(b2));
    // Waits for the kind to change, because the origin from the first play is still set with kind
    // artist.
    const bool played = test_support::runUntil([&] {
        const std::optional<LXPlaySequenceOrigin> origin = controller->playSequenceOrigin();
        return origin && origin->kind == LXPlaySequenceOrigin::Kind::artists;
    });
    ASSERT_TRUE(played);
    EXPECT_EQ(controller->playSequenceOrigin()->ids, std::vector<std::int64_t>({bob, ann}));
    ASSERT_TRUE(test_support::runUntil([&] {
        const std::optional<LXPlayableItem> now = player->nowPlaying();
        return now && now->track == b2;
    }));
    // The player announces it on its event queue; here from a queue of the test's own.
    dispatch::DispatchQueue::create("test.player")->sync([&] {
        // Posts b2 as now playing with an empty previous value. The item's track field must then
        // show the same string LXArtistTrackItem shows for a playing track.
        foundation::NotificationCenter::defaultCenter().post(
            LXPlayerNowPlayingChanged(), static_cast<const LXPlayer *>(player.get()),
            foundation::Dictionary{{LXNowPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(
                                                           LXPlayableItem{b2, LXTrackContainerType::none()}))},
                                   {LXPreviouslyPlayingKey(), foundation::Value()}});
    });
    ASSERT_TRUE(test_support::runUntil([&] {
        const auto item = itemOf(b2);
        // On failure, the message prints the field and the player's state.
        return item && item->trackTextField()->stringValue() == "\uF028";
    })) << itemOf(b2)->trackTextField()->stringValue()
        << " state " << static_cast<int>(player->playbackState());
    // After the pause, the field must switch to the string the item uses for the paused state.
    ASSERT_TRUE(player->pause());
    ASSERT_TRUE(test_support::runUntil([&] { return itemOf(b2)->trackTextField()->stringValue() == "\uF026"; }));
}

// The player announces a track once it is heard: while it plays, only when the (stepped) device renders it.
// Playing one track after another, the playback state stays as it is.
TEST_F(ArtistDetailPlaybackTest, TheRowOfTheTrackThePlayerStartsShowsItWithoutAnythingPostedByHand) {
    // Yields a fixed text instead of null when the item is missing, so failure messages can still
    // print it.
    const auto glyph = [&](std::int64_t track) {
        const auto item = itemOf(track);
        return item ? item->trackTextField()->stringValue() : std::string("(no item)");
    };
    // Records the now-playing notifications this player posts, with no posting by hand in this
    // test.
    const NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged()});
    // Renders cycle by cycle until the track has been announced, and no further: it stays the one playing.
    const auto renderUntilAnnounced = [&](std::int64_t track) {
        return test_support::runUntil([&] {
            const std::vector<std::int64_t> announced = playback_tests::announcedTracks(posted);
            if (std::ranges::find(announced, track) != announced.end())
                return true;
            // Runs one device cycle per poll, and only when the player is ready to render.
            // Rendering therefore stops as soon as the track is announced.
            if (playback_tests::readyToRender(*player, [] { return true; }))
                device.device->runCycles(1);
            return false;
        });
    };
    show({ann}, a1);
    ASSERT_TRUE(detail->tryToPerform("playDefault:", nullptr));
    ASSERT_TRUE(renderUntilAnnounced(a1));
    // The row changes only once the announcement has arrived.
    ASSERT_TRUE(test_support::runUntil([&] { return glyph(a1) == "\uF028"; })) << glyph(a1);

    show({bob, ann}, b2);
    auto &view = static_cast<LXCollectionView &>(*detail->collectionView());
    static_cast<LXCollectionViewDelegate &>(*detail).doubleClickedItem(view, *detail->dataSource()->indexPath(b2));
    ASSERT_TRUE(renderUntilAnnounced(b2));
    // Dereferences nowPlaying, which must be set once b2 has been announced.
    ASSERT_EQ(player->nowPlaying()->track, b2);
    // b2's row must gain the playing string while a1's row loses it.
    EXPECT_TRUE(test_support::runUntil([&] { return glyph(b2) == "\uF028" && glyph(a1) != "\uF028"; }))
        << glyph(b2) << " " << glyph(a1);
    ASSERT_TRUE(player->pause());
    EXPECT_TRUE(test_support::runUntil([&] { return glyph(b2) == "\uF026"; })) << glyph(b2);
}

// The artist list over the same library and player.
class ArtistListPlaybackTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        // The importer is installed before the base fixture builds the library; the drop test
        // needs files to be imported.
        LXImporter::install();
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        ann = apparentArtist(a1);
        bob = apparentArtist(b2);
        // What the window had selected before the list was shown.
        library->selectTracks({b2});
        settle(*library);
        list = std::make_shared<LXArtistViewController>();
        list->setLibrary(library);
        window = showInWindow(list, QSize(300, 600));
        ASSERT_FALSE(HasFailure());
        // SetUp waits until bob's row exists, so tests may look up index paths at once.
        ASSERT_TRUE(test_support::runUntil(
            [&] { return list->dataSource() && list->dataSource()->indexPath(bob).has_value(); }));
    }

    void TearDown() override {
        closeWindow(window);
        list.reset();
        test_support::runUntilIdle();
        ControllerTest::TearDown();
    }

    std::int64_t apparentArtist(std::int64_t track) {
        return sync([&](vantordb::Database &db) {
            return count(db, "SELECT apparent_artist_id FROM track WHERE id = " + std::to_string(track) + ";");
        });
    }

    bool originIs(LXPlaySequenceOrigin::Kind kind, std::int64_t id) {
        // Polls until the controller's origin has both the kind and the id, or the wait runs out.
        return test_support::runUntil([&] {
            const std::optional<LXPlaySequenceOrigin> origin = controller->playSequenceOrigin();
            return origin && origin->kind == kind && origin->id == id;
        });
    }

    std::int64_t ann = 0, bob = 0;
    std::shared_ptr<LXArtistViewController> list;
    appkit::Window *window = nullptr;
};

TEST_F(ArtistListPlaybackTest, ShownWithNothingSelectedTheListSelectsTheArtistsOfTheSelectedTracksAndPlaysThem) {
    ASSERT_TRUE(test_support::runUntil([&] { return !list->collectionView()->selectionIndexPaths().empty(); }));
    // The library's selection holds only b2, so the list selects only b2's artist.
    EXPECT_EQ(list->selectedArtists(), std::vector<std::int64_t>({bob}));

    // From the main menu, without a clicked item, Play Artist plays the one selected artist.
    auto item = appkit::MenuItem::make("Play Artist", "playArtist:");
    // The item is made without a clicked row, so the command must fall back to the selection.
    EXPECT_TRUE(list->validateMenuItem(*item));
    ASSERT_TRUE(list->tryToPerform("playArtist:", item.get()));
    EXPECT_TRUE(originIs(LXPlaySequenceOrigin::Kind::artist, bob));

    // A double-click plays that artist alone.
    auto &view = static_cast<LXCollectionView &>(*list->collectionView());
    // A direct delegate call for a double-click on ann's row.
    list->doubleClickedItem(view, *list->dataSource()->indexPath(ann));
    EXPECT_TRUE(originIs(LXPlaySequenceOrigin::Kind::artist, ann));

    // The default plays the sorted artists.
    ASSERT_TRUE(list->tryToPerform("playDefault:", nullptr));
    // Playing the sorted artists sets the origin id to 0.
    EXPECT_TRUE(originIs(LXPlaySequenceOrigin::Kind::sortedArtists, 0));
}

TEST_F(ArtistListPlaybackTest, FilesDroppedFromOutsideAreImportedWithTheirFolders) {
    // The file sits one folder below the dropped folder, so importing must walk into subfolders.
    const std::filesystem::path folder = directory.path() / "dropped" / "inner";
    std::filesystem::create_directories(folder);
    audio_fixtures::WriteFile(folder / "new.wav",
                              audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100));
    // The track count is read before the drop, and the wait below expects it to grow by one.
    const std::int64_t before = sync([](vantordb::Database &db) { return count(db, "SELECT count(*) FROM track;"); });

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString((directory.path() / "dropped").string()))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // The event is wrapped as dragging info on the list's viewport, which gives the drop an origin
    // outside the app.
    const appkit::DraggingInfo outside(drop, list->collectionView()->viewport());
    appkit::IndexPath path = *list->dataSource()->indexPath(ann);
    // The drop targets the ann row itself.
    appkit::CollectionViewDropOperation operation = appkit::CollectionViewDropOperation::on;
    EXPECT_EQ(list->validateDrop(*list->collectionView(), outside, path, operation), appkit::DragOperations::copy);
    EXPECT_TRUE(list->acceptDrop(*list->collectionView(), outside, path, operation));
    // acceptDrop returning true does not mean the track has been imported yet, so the test polls
    // the track count.
    ASSERT_TRUE(test_support::runUntil([&] {
        return sync([](vantordb::Database &db) { return count(db, "SELECT count(*) FROM track;"); }) == before + 1;
    }));
}

TEST_F(ArtistListPlaybackTest, SelectNowPlayingSelectsTheArtistOfThePausedTrack) {
    auto item = appkit::MenuItem::make("Select Now Playing", "selectNowPlaying:");
    // Nothing has played yet, so the command must be disabled.
    EXPECT_FALSE(list->validateMenuItem(*item)) << "nothing plays";

    auto &view = static_cast<LXCollectionView &>(*list->collectionView());
    list->doubleClickedItem(view, *list->dataSource()->indexPath(ann));
    // Waits until the player holds a track whose apparent artist is ann.
    ASSERT_TRUE(test_support::runUntil([&] {
        const std::optional<LXPlayableItem> now = player->nowPlaying();
        return now && apparentArtist(now->track) == ann;
    }));
    // Paused, the track stays the one now playing whatever the device does.
    ASSERT_TRUE(player->pause());
    // Moving the selection to bob means Select Now Playing must change it back.
    list->selectArtists({bob}, false, false);
    ASSERT_EQ(list->selectedArtists(), std::vector<std::int64_t>({bob}));

    EXPECT_TRUE(list->validateMenuItem(*item));
    ASSERT_TRUE(list->tryToPerform("selectNowPlaying:", item.get()));
    // The paused track still counts as now playing, so ann is selected.
    EXPECT_EQ(list->selectedArtists(), std::vector<std::int64_t>({ann}));
}
