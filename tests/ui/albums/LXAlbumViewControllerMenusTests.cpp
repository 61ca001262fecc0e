/*
 * Exercises the album grid's commands and menus: which actions are enabled, checked or titled,
 * what the contextual menu acts on, removal alerts and their suppression, the playlist submenu,
 * type-select with its bezel, drags out and drops in, and the double-click. MenusTest builds on
 * AlbumGridTest and adds helpers that read the database through sync, so tests can compare counts
 * before and after. A test usually shows the grid, takes the library's sorted album order as its
 * reference, then acts through validate, send, rightClick and choose. Before checking the result
 * it settles the library, because writes and rebuilds finish asynchronously.
 */
#include "ui/albums/LXAlbumViewController.h"

#include "tests/ui/albums/LXAlbumGridFixture.h"

#include "app/LXBezel.h"
#include "library/LXCollection.h"
#include "library/LXLibraryNames.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Pasteboard.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace {

using album_tests::AlbumGridTest;

class MenusTest : public AlbumGridTest {
protected:
    MenusTest() : AlbumGridTest(30) {}

    // Counts every row of track; removal tests compare it before and after to learn how many
    // tracks went.
    std::int64_t trackCount() {
        return sync(
            [](vantordb::Database &db) { return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>(); });
    }
    // Rows written on the collection's connection since it opened.
    std::int64_t totalChanges() {
        // Tests take this before acting and compare it afterwards, so an unchanged value proves no
        // statement wrote anything.
        return sync(
            [](vantordb::Database &db) { return db.prepare("SELECT total_changes();")->front<std::int64_t>(); });
    }
    // Empty while nothing plays, so callers test it before reading its track.
    std::optional<LXPlayableItem> playing() const { return library->playerController()->player()->nowPlaying(); }
    // Polls through eventually, reading nowPlaying twice on each poll, until the given track is
    // the one playing.
    bool waitUntilPlaying(std::int64_t track) const {
        return playback_tests::eventually([&] { return playing() && playing()->track == track; });
    }
    // Index 1, not 0: the drag test shows an unfiltered album's tracks ordered tracks[1],
    // tracks[0], so tracks[1] is the album's first track in play order.
    static std::int64_t firstTrack(const album_tests::GeneratedAlbum &album) { return album.tracks[1]; }
    // Dereferences find_if without checking for end, so id must belong to one of the generated
    // albums.
    const album_tests::GeneratedAlbum &album(std::int64_t id) const {
        return *std::ranges::find_if(albums, [&](const auto &a) { return a.id == id; });
    }
};

// With no selection, only playDefault and deleteAlbum are enabled, and playDefault starts playback
// over the whole grid.
TEST_F(MenusTest, WithNothingSelectedPlayAlbumPlaysTheGridFromItsFirstAlbum) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    // validate reports the enabled state, title and check mark the grid gives the action.
    const auto validated = validate(*grid, "playDefault:");
    EXPECT_TRUE(validated.enabled);
    EXPECT_EQ(validated.title, "Play Album");
    for (const char *action :
         {"playSelection:", "createPlaylistWithSelection:", "addSelectionToPlaylist:",
          "analyzeReplayGainForAlbumsContainingSelectedTracks:", "delete:", "editMetadata:", "playAlbum:",
          "selectNowPlaying:", "analyzeReplayGainForSelectedTracks:", "analyzeReplayGainForSelectedTracksAsAlbum:"})
        EXPECT_FALSE(validate(*grid, action).enabled) << action;
    // Disabled, yet playSelection still carries the "Play Album" title.
    EXPECT_EQ(validate(*grid, "playSelection:").title, "Play Album");
    EXPECT_TRUE(validate(*grid, "deleteAlbum:").enabled);

    send(*grid, "playDefault:");
    // The origin is the whole sorted album list, so playback starts at the first track of
    // order[0].
    EXPECT_EQ(library->playerController()->playSequenceOrigin(), LXPlaySequenceOrigin::sortedAlbums());
    EXPECT_TRUE(waitUntilPlaying(firstTrack(album(order[0]))));

    // Playing: the album of the track playing can be selected.
    ASSERT_TRUE(validate(*grid, "selectNowPlaying:").enabled);
    send(*grid, "selectNowPlaying:");
    EXPECT_EQ(grid->collectionView()->selectionIndexPaths(), paths(*grid, {order[0]}));

    // Several selected: play starts at the first of them in grid order.
    grid->selectAlbums({order[9], order[4]}, false, false);
    send(*grid, "playSelection:");
    EXPECT_TRUE(waitUntilPlaying(firstTrack(album(order[4]))));
}

// For each order in force, the matching items are checked and disabled and the others unchecked
// and enabled.
TEST_F(MenusTest, TheSortItemsCheckTheOrderInForceAndDisableIt) {
    auto grid = showGrid(library);
    struct Case {
        LXAlbumSortOrder order;
        bool byArtist, byTitle, ascending, descending;
    };
    // Case one is title ascending, so the title and ascending items are on; case two is artist
    // descending, so the artist and descending items are on.
    for (const Case &c : {Case{{LXAlbumSortColumn::title, true}, false, true, true, false},
                          Case{{LXAlbumSortColumn::artist, false}, true, false, false, true}}) {
        library->setAlbumSortOrder(c.order);
        const std::pair<const char *, bool> items[] = {{"sortAlbumsByArtist:", c.byArtist},
                                                       {"sortAlbumsByTitle:", c.byTitle},
                                                       {"sortAlbumsAscending:", c.ascending},
                                                       {"sortAlbumsDescending:", c.descending}};
        for (const auto &[action, on] : items) {
            const auto validated = validate(*grid, action);
            EXPECT_EQ(validated.on, on) << action;
            EXPECT_EQ(validated.enabled, !on) << action;
        }
    }
    settle(*library);

    // An unchanged order is ignored by the library: the grid is not rebuilt.
    const NotificationLog resorted(library.get(), {LXLibraryAlbumSortOrderChanged()});
    // After the loop the order is already artist descending, so these two commands change nothing
    // and post no sort notification.
    send(*grid, "sortAlbumsByArtist:");
    send(*grid, "sortAlbumsDescending:");
    settle(*library);
    EXPECT_EQ(resorted.count(LXLibraryAlbumSortOrderChanged()), 0u);
    // Both column and direction differ now, so the library takes the new order and the grid is
    // rebuilt to match it.
    send(*grid, "sortAlbumsByTitle:");
    send(*grid, "sortAlbumsAscending:");
    settle(*library);
    EXPECT_EQ(library->albumSortOrder().sortColumn, LXAlbumSortColumn::title);
    EXPECT_TRUE(library->albumSortOrder().ascending);
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
}

// The contextual commands act on the clicked album, or on the whole selection when it is part of it.
TEST_F(MenusTest, TheClickedAlbumOrTheSelection) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    grid->selectAlbums({order[1], order[2]}, false, false);

    // order[5] is outside the selection {order[1], order[2]}, so the commands act on that one
    // album and playAlbum is enabled.
    rightClick(*grid, order[5]);
    EXPECT_TRUE(validate(*grid, "playAlbum:").enabled);
    EXPECT_TRUE(validate(*grid, "editMetadata:").enabled);
    EXPECT_EQ(validate(*grid, "editMetadata:").title, "Edit Album Tracks…");
    choose(*grid, contextItem(*grid, "playAlbum:"));
    EXPECT_EQ(library->playerController()->playSequenceOrigin(), LXPlaySequenceOrigin::album(order[5]));

    // order[2] lies inside a two-album selection, so the command set covers both: playAlbum is
    // disabled and choosing it leaves the origin unchanged.
    rightClick(*grid, order[2]);
    EXPECT_FALSE(validate(*grid, "playAlbum:").enabled);
    EXPECT_TRUE(validate(*grid, "editMetadata:").enabled);
    choose(*grid, contextItem(*grid, "playAlbum:"));
    EXPECT_EQ(library->playerController()->playSequenceOrigin(), LXPlaySequenceOrigin::album(order[5]));

    // From the main menu, with one album selected and no click, play album does nothing.
    grid->selectAlbums({order[7]}, false, false);
    send(*grid, "playAlbum:");
    EXPECT_EQ(library->playerController()->playSequenceOrigin(), LXPlaySequenceOrigin::album(order[5]));

    // Removal without an alert: the clicked album alone, then the whole selection.
    grid->selectAlbums({order[1], order[2]}, false, false);
    // The first removal takes order[5] alone; the second click lands on order[1], inside the
    // selection, so it removes order[1] and order[2]: three albums in all.
    rightClick(*grid, order[5]);
    choose(*grid, contextItem(*grid, "deleteAlbum:"));
    settleAll(*library);
    rightClick(*grid, order[1]);
    choose(*grid, contextItem(*grid, "deleteAlbum:"));
    // The contextual deleteAlbum command removes without presenting any alert, unlike delete: in
    // the next test.
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());
    // The collection's change reaches the window's album list after the deletion itself has settled.
    std::vector<std::int64_t> left;
    // Each poll settles the library again, because the album list changes only after the deletions
    // reach it.
    EXPECT_TRUE(playback_tests::eventually([&] {
        settleAll(*library);
        left = sortedAlbums(*library);
        return left.size() <= order.size() - 3;
    }));
    for (std::int64_t removed : {order[1], order[2], order[5]})
        EXPECT_EQ(std::ranges::find(left, removed), left.end()) << removed;
    EXPECT_EQ(left.size(), order.size() - 3);
}

// A cancelled alert removes nothing and stores no suppression even with its checkbox ticked; a
// confirmed one with the box ticked stores it, and the next delete: then asks nothing.
TEST_F(MenusTest, RemovalAsksUnlessSuppressedAndStoresTheSuppressionOnlyWhenConfirmed) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    const std::int64_t tracks = trackCount();

    grid->selectAlbums({order[3]}, false, false);
    // Queues the answer for the next alert: the second button (Cancel) with the suppression box
    // ticked.
    appkit::TestAnswers::answerNext(
        {.response = appkit::ModalResponses::alertSecondButton, .urls = {}, .suppress = true});
    send(*grid, "delete:");
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    const auto &asked = appkit::TestAnswers::presentations()[0];
    EXPECT_TRUE(asked.asSheet);
    // The message uses the singular for one selected album and the plural for several, as the
    // second alert shows.
    EXPECT_EQ(asked.messageText, "Do you want to remove the selected album from the library?");
    EXPECT_EQ(asked.informativeText, "The files on disk will not be affected.");
    EXPECT_EQ(asked.buttonTitles, (std::vector<std::string>{"Remove from Library", "Cancel"}));
    settleAll(*library);
    EXPECT_EQ(trackCount(), tracks);
    EXPECT_FALSE(
        foundation::UserDefaults::standardUserDefaults().boolForKey(LXAlbumViewController::suppressRemovalAlertsKey));

    grid->selectAlbums({order[3], order[4]}, false, false);
    appkit::TestAnswers::answerNext(
        {.response = appkit::ModalResponses::alertFirstButton, .urls = {}, .suppress = true});
    send(*grid, "delete:");
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 2u);
    EXPECT_EQ(appkit::TestAnswers::presentations()[1].messageText,
              "Do you want to remove the selected albums from the library?");
    settleAll(*library);
    // Two albums of two tracks each go, so the count drops by four.
    EXPECT_EQ(trackCount(), tracks - 4);
    EXPECT_TRUE(
        foundation::UserDefaults::standardUserDefaults().boolForKey(LXAlbumViewController::suppressRemovalAlertsKey));

    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    grid->selectAlbums({sortedAlbums(*library)[0]}, false, false);
    send(*grid, "delete:");
    settleAll(*library);
    // Still two presentations: with suppression stored, the third delete: removes its album
    // without asking, taking the count down two more.
    EXPECT_EQ(appkit::TestAnswers::presentations().size(), 2u);
    EXPECT_EQ(trackCount(), tracks - 6);
}

// Validation, the menus, drags and a cancelled alert write nothing.
TEST_F(MenusTest, NothingIsWrittenUnlessConfirmed) {
    // Titles B for id 1 and A for id 2, so a menu sorted by title lists id 2 first.
    write([](vantordb::Database &db) { db.execute("INSERT INTO playlist (id, title) VALUES (1, 'B'), (2, 'A');"); });
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    // Earlier writes are drained before the counts are taken, so only what follows is measured.
    drainCollection();
    test_support::runUntilIdle();
    const NotificationLog changed(collection.get(), {LXCollectionChanged()});
    const std::int64_t before = totalChanges();

    grid->selectAlbums({order[0], order[1]}, false, false);
    for (const char *action :
         {"delete:", "deleteAlbum:", "editMetadata:", "reloadMetadata:", "playAlbum:", "addAlbumToPlaylist:",
          "sortAlbumsByArtist:", "sortAlbumsByTitle:", "sortAlbumsAscending:", "sortAlbumsDescending:", "playDefault:",
          "playSelection:", "selectNowPlaying:", "createPlaylistWithSelection:", "addSelectionToPlaylist:",
          "analyzeReplayGainForAlbumsContainingSelectedTracks:"})
        validate(*grid, action);
    rightClick(*grid, order[4]);
    grid->contextMenu()->update();
    // The item tagged 10000 carries the playlist submenu; update fills it for the clicked album.
    const std::shared_ptr<appkit::Menu> playlists = grid->contextMenu()->itemWithTag(10000)->submenu();
    ASSERT_EQ(playlists->numberOfItems(), 2);
    EXPECT_EQ(playlists->itemAtIndex(0)->title(), "A");
    EXPECT_EQ(playlists->itemAtIndex(0)->representedObject(), foundation::Value(std::int64_t{2}));
    EXPECT_EQ(playlists->itemAtIndex(0)->action(), "addAlbumToPlaylist:");
    // Closing the menu and waiting for the clicked index path to clear ends the context click
    // without choosing anything.
    grid->contextMenu()->qmenu()->hide();
    ASSERT_TRUE(test_support::runUntil([&] { return !grid->collectionView()->clickedIndexPath(); }));
    QTest::mouseRelease(handle(*grid), Qt::RightButton, {}, centreOf(*grid, {0, 4}));
    // Building a drag item must not write anything.
    EXPECT_TRUE(grid->pasteboardWriterForItem(*grid->collectionView(), {0, 0}).has_value());
    // Cancel answers the alert, so delete: writes nothing either.
    appkit::TestAnswers::answerNext(
        {.response = appkit::ModalResponses::alertSecondButton, .urls = {}, .suppress = true});
    send(*grid, "delete:");

    settleAll(*library);
    test_support::runUntilIdle();
    EXPECT_EQ(totalChanges(), before);
    EXPECT_EQ(changed.count(LXCollectionChanged()), 0u);
}

// Playlist 7 already holds one track at position 7, so the album's five tracks take positions 8 to
// 12, disc 1 before disc 2 and each disc by track number, whatever their insertion order.
TEST_F(MenusTest, AddingAnAlbumToAPlaylistNumbersItsTracksByDiscAndTrackAfterTheHighestPosition) {
    std::int64_t added = 0;
    std::vector<std::int64_t> tracks;
    writeAndWait([&](vantordb::Database &db) {
        // Disc 2's tracks first, each disc's numbers backwards.
        for (const auto &[disc, number] : {std::pair{2, 2}, {2, 1}, {1, 3}, {1, 2}, {1, 1}}) {
            const std::int64_t track =
                insertTrack(db, {.url = "file:///d" + std::to_string(disc) + std::to_string(number),
                                 .title = "T",
                                 .artist = "Zed",
                                 .albumTitle = "Discs"});
            db.prepare("UPDATE track SET disc_number = ?1, track_number = ?2 WHERE id = ?3;")
                ->bind(std::int64_t{disc}, 1)
                .bind(std::int64_t{number}, 2)
                .bind(track, 3)
                .execute();
            tracks.push_back(track);
        }
        // Every inserted track has the same artist and album title, and the test reads the album
        // from the first one and right-clicks it.
        added = db.prepare("SELECT album_id FROM track WHERE id = ?1;")->bind(tracks[0], 1).front<std::int64_t>();
        db.execute("INSERT INTO playlist (id, title) VALUES (7, 'Seven');");
        // Position 7 is the playlist's highest, so the expected positions start at 8.
        db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, 7, 7);")
            ->bind(albums[0].tracks[0], 1)
            .execute();
    });
    auto grid = showGrid(library);
    rightClick(*grid, added);
    grid->contextMenu()->update();
    const std::shared_ptr<appkit::Menu> playlists = grid->contextMenu()->itemWithTag(10000)->submenu();
    ASSERT_EQ(playlists->numberOfItems(), 1);
    choose(*grid, playlists->itemAtIndex(0));
    settleAll(*library);
    const auto rows = sync([](vantordb::Database &db) {
        const auto statement =
            db.prepare("SELECT track_id, position FROM playlist_entry WHERE playlist_id = 7 ORDER BY position;");
        std::vector<std::pair<std::int64_t, std::int64_t>> result;
        statement->results([&](const vantordb::Row &row) {
            result.emplace_back(row.value<std::int64_t>(0), row.value<std::int64_t>(1));
        });
        return result;
    });
    EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::int64_t>>{{albums[0].tracks[0], 7},
                                                                        {tracks[4], 8},
                                                                        {tracks[3], 9},
                                                                        {tracks[2], 10},
                                                                        {tracks[1], 11},
                                                                        {tracks[0], 12}}));

    // Without a playlist in the sender nothing is added.
    rightClick(*grid, added);
    // Choosing playAlbum closes the open menu; sending addAlbumToPlaylist: afterwards comes with
    // no playlist in the sender.
    choose(*grid, contextItem(*grid, "playAlbum:"));
    const std::int64_t before = totalChanges();
    send(*grid, "addAlbumToPlaylist:");
    settleAll(*library);
    EXPECT_EQ(totalChanges(), before);
}

TEST_F(MenusTest, WithoutPlaylistsTheSubmenuIsEmpty) {
    auto grid = showGrid(library);
    rightClick(*grid, albums[0].id);
    grid->contextMenu()->update();
    EXPECT_EQ(grid->contextMenu()->itemWithTag(10000)->submenu()->numberOfItems(), 0);
    // An item is chosen to close the open contextual menu before the test ends.
    choose(*grid, contextItem(*grid, "playAlbum:"));
}

// Type-select matches the typed text as a case-insensitive prefix of the sort column in grid
// order, and shows the text in the shared bezel.
TEST_F(MenusTest, TypeSelectFindsAPrefixInTheSortColumnAndShowsItInTheBezel) {
    auto grid = showGrid(library);
    LXBezelWindow *bezel = LXBezelWindowController::shared()->bezelWindow();
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    // Sorted by artist: the first album in grid order whose artist begins with the letters, in any case.
    const std::string artist = album(order[6]).artist;
    // The typed text is nine characters long, so the expected album is the first in grid order
    // whose artist shares its first nine characters with order[6]'s.
    const std::optional<appkit::IndexPath> found =
        grid->typeSelect(*grid->collectionView(), "aRTIST " + artist.substr(7, 2));
    ASSERT_TRUE(found);
    const std::int64_t expected = *std::ranges::find_if(
        order, [&](std::int64_t id) { return album(id).artist.substr(0, 9) == artist.substr(0, 9); });
    EXPECT_EQ(grid->dataSource()->itemIdentifier(*found), expected);
    EXPECT_EQ(bezel->bezelView()->text(), "aRTIST " + artist.substr(7, 2));
    // A match shows a gray tint and starts the fade timer.
    EXPECT_EQ(bezel->backgroundTint(), appkit::Color::genericGray(0, 1));
    EXPECT_NE(LXBezelWindowController::shared()->fadeTimer(), nullptr);

    // A typed wildcard is a plain character.
    EXPECT_FALSE(grid->typeSelect(*grid->collectionView(), "Artist_"));
    // With no match the bezel drops its text, shows an icon and takes the warning tint.
    EXPECT_EQ(bezel->bezelView()->text(), std::nullopt);
    EXPECT_TRUE(bezel->bezelView()->icon().has_value());
    EXPECT_EQ(bezel->backgroundTint(), LXBezelWindowController::warningTint());

    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    settle(*library);
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    // Once sorted by title, the search runs over titles, and "title 00" finds the first album
    // shown.
    const std::optional<appkit::IndexPath> byTitle = grid->typeSelect(*grid->collectionView(), "title 00");
    ASSERT_TRUE(byTitle);
    EXPECT_EQ(grid->dataSource()->itemIdentifier(*byTitle), sortedAlbums(*library)[0]);
}

TEST_F(MenusTest, DraggedAlbumsCarryTheirFilteredTracksAndDroppedFilesAreImported) {
    auto grid = showGrid(library);
    // With this filter only albums[3].tracks[0] of that album stays, and the drag carries that
    // track alone.
    library->setFilter("Track 2");
    settle(*library);
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    const appkit::IndexPath path = *grid->dataSource()->indexPath(albums[3].id);
    const std::optional<appkit::PasteboardItem> item = grid->pasteboardWriterForItem(*grid->collectionView(), path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->int64ArrayForType(LXTracksPasteboardType()), std::vector{albums[3].tracks[0]});

    library->setFilter(std::nullopt);
    settle(*library);
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    const std::optional<appkit::PasteboardItem> whole =
        grid->pasteboardWriterForItem(*grid->collectionView(), *grid->dataSource()->indexPath(albums[3].id));
    // Unfiltered, the drag carries both tracks in album order, tracks[1] first.
    EXPECT_EQ(whole->int64ArrayForType(LXTracksPasteboardType()),
              (std::vector{albums[3].tracks[1], albums[3].tracks[0]}));

    // A folder from another application.
    const std::filesystem::path folder = directory.path() / "dropped" / "inner";
    std::filesystem::create_directories(folder);
    audio_fixtures::WriteFile(folder / "new.wav",
                              audio_fixtures::WAVEFile(audio_fixtures::Signal(441, 2, 16), 2, 16, 44100));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((directory.path() / "dropped").string()))});
    QDropEvent outside(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    const appkit::DraggingInfo fromOutside(outside, grid->collectionView());
    appkit::IndexPath proposed{0, 0};
    appkit::CollectionViewDropOperation operation = appkit::CollectionViewDropOperation::on;
    // A drop from outside onto an item is offered as a copy.
    EXPECT_EQ(grid->validateDrop(*grid->collectionView(), fromOutside, proposed, operation),
              appkit::DragOperations::copy);
    const std::int64_t tracks = trackCount();
    EXPECT_TRUE(grid->acceptDrop(*grid->collectionView(), fromOutside, proposed, operation));
    // Import runs in the background; the test waits up to thirty seconds for the one new track.
    ASSERT_TRUE(test_support::runUntil([&] { return trackCount() == tracks + 1; }, std::chrono::seconds(30)));
}

} // namespace

namespace {

TEST_F(MenusTest, ADoubleClickPlaysTheAlbumAndOnlyItemsHaveAContextualMenu) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    const QPoint centre = centreOf(*grid, {0, 3});
    // A single click comes first, as a real double-click does, and then the double-click plays
    // item 3's album.
    QTest::mouseClick(handle(*grid), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(handle(*grid), Qt::LeftButton, {}, centre);
    EXPECT_EQ(library->playerController()->playSequenceOrigin(), LXPlaySequenceOrigin::album(order[3]));
    EXPECT_TRUE(waitUntilPlaying(firstTrack(album(order[3]))));
    // Empty space gets no menu; any item gets the grid's shared contextual menu.
    EXPECT_EQ(grid->menuForItem(*grid->collectionView(), std::nullopt), nullptr);
    EXPECT_EQ(grid->menuForItem(*grid->collectionView(), appkit::IndexPath{0, 1}), grid->contextMenu());
}

} // namespace

namespace {

// The picture to look at: a run of three selected tiles in the first row, the contextual outline on an
// unselected tile while its menu is open.
TEST_F(MenusTest, Screenshot) {
    // Shown at 900 by 520 so the first row has room for the selected run and the clicked tile.
    auto grid = showGrid(library, {900, 520});
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    grid->selectAlbums({order[1], order[2], order[3]}, false, false);
    windowOf(*grid)->makeFirstResponder(grid->collectionView());
    test_support::runUntilIdle();
    // Five columns: the first row ends with the clicked tile, the view stays at the top.
    rightClick(*grid, order[4]);
    test_support::runUntilIdle();
    // The image is grabbed while the menu is open, so it shows the contextual outline on order[4].
    test_support::saveTestArtefact(grid->collectionView()->grab().toImage(), "album-grid-selection");
    // Choosing an item closes the open menu.
    choose(*grid, contextItem(*grid, "playAlbum:"));
}

} // namespace
