/*
 * UI tests of LXArtistDetailViewController on the ArtistDetailTest fixture. They cover sections
 * and the summary line, redraws after library edits, and a clear that overtakes a pending build.
 * They also check the selection table against the view, and that commands act on clicked or
 * selected tracks. Duration edge cases and selected-row colours come last, followed by a unit test
 * of a reused LXArtistTrackItem. Several tests block the library's database queue with a job
 * waiting on a promise, so that clicks, commands or clears happen while work is pending. They then
 * release it and settle the library.
 */
#include "tests/ui/artists-playlists/LXArtistDetailFixture.h"

#include "ui/artists-playlists/LXArtistTrackItem.h"

#include "engine/player/KMRPlaybackValues.h"

#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Workspace.h"

#include <QBuffer>
#include <QMenu>
#include <QPainter>

#include <future>
#include <limits>
#include <thread>

using vantordb::Database;

TEST_F(ArtistDetailTest, SectionsAndSummaryLineFollowTheRepresentedArtists) {
    // {B, A, B} gives two sections; the repeated B adds none, and items follow artist order: b1,
    // b2, a1, a2.
    show({artistB, artistA, artistB}, 4);
    const LXArtistDetailViewController::Snapshot snapshot = detail->dataSource()->snapshot();
    ASSERT_EQ(snapshot.numberOfSections(), 2);
    EXPECT_EQ(snapshot.sectionIdentifiers()[0].summary.artistName, "B");
    EXPECT_EQ(snapshot.itemIdentifiers(), std::vector<std::int64_t>({b1, b2, a1, a2}));
    ASSERT_TRUE(test_support::runUntil([&] {
        // 61 + 62 + 63 + 64 = 250 seconds, shown as 4 minutes, 10 seconds; the 2 albums are Aa and
        // Bb.
        return detail->textField()->stringValue() == "2 artists  |  2 albums  |  4 tracks  |  4 minutes, 10 seconds";
    })) << detail->textField()->stringValue();
    click(b2);
    // Waiting for a2's title makes sure the items are configured before the screenshot is taken.
    ASSERT_TRUE(test_support::runUntil([&] {
        const auto item = view().itemAtIndexPath(pathOf(a2));
        return item && item->textField()->stringValue() == "Apex";
    }));
    test_support::saveTestArtefact(window->grab().toImage(), "LXArtistDetailView-two-artists");

    // The same artists again change nothing; nil empties the pane and the line.
    show({artistB, artistA}, 4);
    detail->setRepresentedObject(foundation::Value());
    ASSERT_TRUE(test_support::runUntil([&] { return detail->dataSource()->snapshot().numberOfSections() == 0; }));
    EXPECT_EQ(detail->textField()->stringValue(), "");
}

// With a1 and b1 selected, showing B alone drops a1 from the view: every command must then act on b1 only.
// Edits while the artist is shown: a rebuild keeps the rows and headers it already made, and each must
// show the library as it is now.
TEST_F(ArtistDetailTest, EditsWhileTheArtistIsShownAreDrawn) {
    show({artistA}, 2);
    view().layoutIfNeeded();
    // Returns null when the track is not shown or its item has not been made.
    const auto row = [&](std::int64_t track) {
        const std::optional<appkit::IndexPath> path = detail->dataSource()->indexPath(track);
        return path ? std::dynamic_pointer_cast<LXArtistTrackItem>(view().itemAtIndexPath(*path)) : nullptr;
    };
    const auto header = [&] {
        return dynamic_cast<LXArtistAlbumHeader *>(
            view().supplementaryView(appkit::collectionElementKindSectionHeader, {0, 0}));
    };
    ASSERT_TRUE(test_support::runUntil([&] { return row(a1) && row(a1)->textField()->stringValue() == "Alpha"; }));
    ASSERT_NE(header(), nullptr);
    // 61 + 62 = 123 seconds, which shows as 2 minutes, 3 seconds.
    EXPECT_EQ(header()->summaryTextField()->stringValue(), "2 tracks  |  2 minutes, 3 seconds");
    // No artwork rows exist yet, so the header shows no image.
    EXPECT_EQ(header()->shownImage(), std::nullopt);

    // The edit goes through the library, so the existing row must redraw with the new title.
    write([&](Database &db) {
        db.prepare("UPDATE track SET title = 'Alpha Renamed' WHERE id = ?1;")->bind(a1, 1).execute();
    });
    ASSERT_TRUE(test_support::runUntil([&] { return row(a1)->textField()->stringValue() == "Alpha Renamed"; }))
        << row(a1)->textField()->stringValue();

    const std::int64_t album = albumOf(a1);
    write([&](Database &db) {
        db.prepare("UPDATE album SET title = 'Aa Renamed' WHERE id = ?1;")->bind(album, 1).execute();
    });
    ASSERT_TRUE(test_support::runUntil([&] { return header()->albumTextField()->stringValue() == "Aa Renamed"; }))
        << header()->albumTextField()->stringValue();

    // Both statements run in one write, and in this order: the artwork row takes the image id from
    // last_insert_rowid.
    write([&](Database &db) {
        db.prepare("INSERT INTO image (hash, data, thumbnail_data) VALUES (1, ?1, ?1);")
            ->bind(coverData(QColor(40, 110, 200)), 1)
            .execute();
        db.prepare("INSERT INTO artwork (track_id, image_id) VALUES (?1, last_insert_rowid());")->bind(a1, 1).execute();
    });
    // The header then shows the thumbnail at index 0.
    ASSERT_TRUE(test_support::runUntil([&] { return header()->shownImage() == 0u; }));
    EXPECT_FALSE(header()->artView()->image().isNull());

    // a3 joins the renamed album: 61 + 62 + 60 = 183 seconds, shown as 3 minutes, 3 seconds.
    const std::int64_t a3 = addArtistTrack(
        {{.url = "file:///music/a3.flac", .title = "Arc", .artist = "A", .albumTitle = "Aa Renamed"}, 60, 1, 3});
    ASSERT_TRUE(test_support::runUntil([&] {
        return row(a3) && row(a3)->textField()->stringValue() == "Arc" &&
               header()->summaryTextField()->stringValue() == "3 tracks  |  3 minutes, 3 seconds";
    })) << header()->summaryTextField()->stringValue();
    ASSERT_TRUE(test_support::runUntil([&] {
        return detail->textField()->stringValue() == "1 artist  |  1 album  |  3 tracks  |  3 minutes, 3 seconds";
    })) << detail->textField()->stringValue();
    // The rebuild caused by the insert must keep the earlier renames.
    EXPECT_EQ(row(a1)->textField()->stringValue(), "Alpha Renamed");
    EXPECT_EQ(header()->albumTextField()->stringValue(), "Aa Renamed");
    test_support::saveTestArtefact(window->grab().toImage(), "LXArtistDetailView-after-edits");
}

// A build asked for before the pane was cleared must not post its summary line over the empty pane.
TEST_F(ArtistDetailTest, AClearOvertakesAPendingBuild) {
    show({artistA}, 2);
    std::promise<void> release;
    // The queued job blocks the database queue until the promise is set; its completion is
    // ignored.
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [released = release.get_future().share()](Database &) { released.wait(); },
        [](const foundation::Result<void> &) {});
    foundation::Array both{foundation::Value(artistA), foundation::Value(artistB)};
    // The build for A and B is queued behind the blocking job, and the clear follows at once.
    detail->setRepresentedObject(foundation::Value(std::move(both)));
    detail->setRepresentedObject(foundation::Value());
    // The clear empties the line at once, before the library's queue has run.
    EXPECT_EQ(detail->textField()->stringValue(), "");
    // Releasing lets the stale build run; it must not write its line over the cleared pane.
    release.set_value();
    settle(*library);
    ASSERT_TRUE(test_support::runUntil([&] { return detail->dataSource()->snapshot().numberOfSections() == 0; }));
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(detail->textField()->stringValue(), "");
}

TEST_F(ArtistDetailTest, TheSelectionTableFollowsTheViewWhenItemsGo) {
    show({artistA, artistB}, 4);
    click(a1);
    // The control-click adds b1, and the table lists the tracks in click order.
    click(b1, Qt::ControlModifier);
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>({a1, b1}));

    // Showing B alone drops a1 from both the view's selection and the table.
    show({artistB}, 2);
    EXPECT_EQ(detail->selectedTracks(), std::vector<std::int64_t>({b1}));
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>({b1}));

    // Queues one default answer. With only b1 selected, the alert text is singular and only b1 is
    // removed.
    appkit::TestAnswers::answerNext(appkit::TestAnswers::Answer{});
    ASSERT_TRUE(detail->tryToPerform("delete:", nullptr));
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].messageText,
              "Do you want to remove the selected track from the library?");
    ASSERT_TRUE(test_support::runUntil([&] { return !trackExists(b1); }));
    settle(*library);
    drainCollection();
    // a1 was selected before B was shown alone, yet it survives the delete.
    EXPECT_TRUE(trackExists(a1));
}

TEST_F(ArtistDetailTest, AfterAFilterChangeAndACodeSelectionTheTableIsTheViewsSelection) {
    show({artistA, artistB}, 4);
    click(a1);
    click(a2, Qt::ControlModifier);
    click(b2, Qt::ControlModifier);
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>({a1, a2, b2}));

    library->setFilter("Apex");
    // "Apex" leaves only a2 in the view, and the table must then match the view's selection.
    ASSERT_TRUE(test_support::runUntil([&] { return detail->dataSource()->snapshot().numberOfItems() == 1; }));
    settle(*library);
    EXPECT_EQ(selectionTable(), detail->selectedTracks());

    library->setFilter(std::nullopt);
    ASSERT_TRUE(test_support::runUntil([&] { return detail->dataSource()->snapshot().numberOfItems() == 4; }));
    // Tracks are selected in code with b1 given first. After the reload, the view and the table
    // both list a2 before b1, in view order.
    detail->selectTracks({b1, a2}, false, true);
    detail->reloadSnapshot(false);
    settle(*library);
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(detail->selectedTracks(), std::vector<std::int64_t>({a2, b1}));
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>({a2, b1}));
}

TEST_F(ArtistDetailTest, APlaylistMadeRightAfterAClickHoldsTheClickedTracks) {
    show({artistA, artistB}, 4);
    // The library's queue is busy (a rebuild, say) while the user clicks and makes the playlist at once.
    std::promise<void> release;
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [released = release.get_future().share()](Database &) { released.wait(); },
        [](const foundation::Result<void> &) {});
    // The clicks happen while the library's queue is blocked.
    click(b2);
    click(a1, Qt::ControlModifier);
    ASSERT_TRUE(detail->tryToPerform("createPlaylistWithSelection:", nullptr));
    // Whatever the collection's queue was given so far has run before the library's queue moves on.
    drainCollection();
    release.set_value();
    settle(*library);
    drainCollection();
    ASSERT_TRUE(test_support::runUntil(
        [&] { return sync([](Database &db) { return count(db, "SELECT count(*) FROM playlist;"); }) == 1; }));
    const std::int64_t playlist = sync([](Database &db) { return count(db, "SELECT max(id) FROM playlist;"); });
    // Entries 1 and 2 hold a1 then b2, which is view order rather than click order.
    EXPECT_EQ(playlistEntries(playlist), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, a1}, {2, b2}}));
}

TEST_F(ArtistDetailTest, ShowInFinderRevealsTheClickedTrackOnTheMainThread) {
    show({artistA, artistB}, 4);
    std::optional<std::string> revealed;
    bool onMain = false;
    const std::thread::id mainThread = std::this_thread::get_id();
    // The handler records the revealed path and whether it ran on the thread that started the
    // test.
    appkit::Workspace::shared().setSelectFileHandler([&](const foundation::URL &url) {
        revealed = url.path();
        onMain = std::this_thread::get_id() == mainThread;
    });
    auto menu = appkit::Menu::make();
    menu->addItemWithTitle("Show in Files", "showTrackInFinderContextualAction:");
    // The view's menu opens on the right-press below, which makes b2 the clicked track.
    view().setMenu(menu);

    QTest::mousePress(handle(), Qt::RightButton, {}, centreOf(b2));
    ASSERT_TRUE(menu->qmenu()->isVisible());
    auto item = std::make_shared<appkit::MenuItem>("", "showTrackInFinderContextualAction:");
    EXPECT_TRUE(detail->validateMenuItem(*item));
    // The action is sent with a null sender while the menu is open, so it must use the clicked b2.
    ASSERT_TRUE(detail->tryToPerform("showTrackInFinderContextualAction:", nullptr));
    menu->qmenu()->hide();
    ASSERT_TRUE(test_support::runUntil([&] { return revealed.has_value(); }));
    // The handler is cleared before the asserts because it captures locals of this test.
    appkit::Workspace::shared().setSelectFileHandler({});
    EXPECT_EQ(revealed, "/music/b2.flac");
    EXPECT_TRUE(onMain);
    // The window is reactivated and the press is released, so the mouse state is not left half
    // pressed.
    ASSERT_TRUE(test_support::activate(window));
    QTest::mouseRelease(handle(), Qt::RightButton, {}, centreOf(b2));
}

TEST_F(ArtistDetailTest, AnInfiniteDurationShowsNoDurationText) {
    write([&](Database &db) {
        const std::shared_ptr<vantordb::Statement> update = db.prepare("UPDATE track SET duration = ?1 WHERE id = ?2;");
        // a1's duration is set to infinity; a2 keeps its 62 seconds.
        update->bind(std::numeric_limits<double>::infinity(), 1).bind(a1, 2);
        update->execute();
    });
    settle(*library);
    drainCollection();
    show({artistA}, 2);
    ASSERT_TRUE(test_support::runUntil([&] {
        // With an infinite sum, the line keeps its last separator but shows no duration text.
        return detail->textField()->stringValue() == "1 artist  |  1 album  |  2 tracks  |  ";
    })) << detail->textField()->stringValue();
    const LXArtistAlbumSummary header = detail->dataSource()->snapshot().sectionIdentifiers()[0].summary;
    EXPECT_EQ(header.duration, std::numeric_limits<double>::infinity());
    // A header made outside the view and configured with the same summary shows the same empty
    // duration.
    LXArtistAlbumHeader shown;
    shown.configure(header);
    EXPECT_EQ(shown.summaryTextField()->stringValue(), "2 tracks  |  ");

    view().layoutIfNeeded();
    auto item = std::dynamic_pointer_cast<LXArtistTrackItem>(view().itemAtIndexPath(pathOf(a1)));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test_support::runUntil([&] { return item->textField()->stringValue() == "Alpha"; }));
    EXPECT_EQ(item->durationTextField()->stringValue(), "");
    auto other = std::dynamic_pointer_cast<LXArtistTrackItem>(view().itemAtIndexPath(pathOf(a2)));
    // a2's 62 seconds show as 1:02.
    ASSERT_TRUE(test_support::runUntil([&] { return other->durationTextField()->stringValue() == "1:02"; }));
}

TEST_F(ArtistDetailTest, SelectedRowsOfTheFocusedViewShowNumberAndDurationInTheSelectedTextColour) {
    show({artistA}, 2);
    // The click selects a1 and puts the focus in the view.
    click(a1);
    view().layoutIfNeeded();
    const auto selected = std::dynamic_pointer_cast<LXArtistTrackItem>(view().itemAtIndexPath(pathOf(a1)));
    const auto other = std::dynamic_pointer_cast<LXArtistTrackItem>(view().itemAtIndexPath(pathOf(a2)));
    ASSERT_TRUE(selected && other);
    ASSERT_TRUE(test_support::runUntil(
        [&] { return selected->trackTextField()->textColor() == appkit::Color::alternateSelectedControlTextColor(); }));
    EXPECT_EQ(selected->durationTextField()->textColor(), appkit::Color::alternateSelectedControlTextColor());
    EXPECT_EQ(other->trackTextField()->textColor(), appkit::Color::secondaryLabelColor());
    EXPECT_EQ(other->durationTextField()->textColor(), appkit::Color::secondaryLabelColor());
}

TEST(LXArtistTrackItemTest, AReusedItemShowsItsOwnNumberWhileTheNowPlayingTrackIsStopped) {
    auto item = std::make_shared<LXArtistTrackItem>();
    const auto summary = [](std::int64_t number) {
        return LXTrackSummary{foundation::URL::fileURL("/t.flac"), "T", number, 10};
    };
    // With the flag true, the paused and playing states each put their own string in the track
    // field.
    item->configure(summary(7), true, KMRAudioPlayerPlaybackState::paused);
    EXPECT_EQ(item->trackTextField()->stringValue(), "\uF026");
    item->configure(summary(7), true, KMRAudioPlayerPlaybackState::playing);
    EXPECT_EQ(item->trackTextField()->stringValue(), "\uF028");
    // Reused for another track, which the stopped player still names.
    item->configure(summary(3), true, KMRAudioPlayerPlaybackState::stopped);
    EXPECT_EQ(item->trackTextField()->stringValue(), "3");
    EXPECT_EQ(item->trackTextField()->textFont()->pointSize(), appkit::Font::systemFontSize());
    // A nullopt summary empties the field and leaves the title field's placeholder in place.
    item->configure(std::nullopt, false, KMRAudioPlayerPlaybackState::stopped);
    EXPECT_EQ(item->trackTextField()->stringValue(), "");
    EXPECT_EQ(item->textField()->placeholderString(), "Unknown Track");
}
