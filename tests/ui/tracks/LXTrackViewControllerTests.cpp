/*
 * Tests the track table's controller over a small library database set up by the fixture, with
 * tracks such as a1, b1 and g1. It covers how rows are read, sorted, selected, changed and drawn,
 * and how the menu commands, drags, drops, alerts and editor behave. Helpers show the table,
 * compare shownTracks in table order with sortedTracks from the library, read the stored selection
 * through selectionTable, and run reads and writes on the library's database. Many tests hold a
 * database or snapshot queue with a QueueGate to check that the table keeps working while that
 * queue is busy, and wait with runMainQueueUntil for a condition, up to a timeout. BusyAfterResort
 * holds the library's queue after a resort, DamagedItems supplies decoders that fail, and
 * RecordingAnalyzer fails every analysis it is asked for.
 */
#include "tests/ui/tracks/TrackTableFixture.h"

#include "app/LXLibraryViewController.h"
#include "app/LXReplayGainAnalyzerFactory.h"

#include "import/LXReplayGainAnalyzer.h"

#include "library/LXLibraryNames.h"
#include "library/sources/LXSingleTrackTrackSource.h"
#include "library/sources/LXTrackLibraryTrackSource.h"

#include "platform/appkit/DraggingSession.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TableRowView.h"
#include "platform/foundation/UserDefaults.h"

#include "playback/player/LXPlayableItemAttachment.h"

#include "tests/engine/player/TestDecoder.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <future>
#include <chrono>
#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

namespace track_table_tests {
namespace {

using appkit::ControlStateValue;
using appkit::IndexSet;

// The visible rows' tracks.
std::set<std::int64_t> tracksOnScreen(const appkit::TableView &table, const std::vector<std::int64_t> &rows) {
    std::set<std::int64_t> tracks;
    for (const int row : table.rowsInRect(table.visibleRect()))
        tracks.insert(rows.at(static_cast<std::size_t>(row)));
    return tracks;
}

// The one-row statement reads the url and then the given columns for the id bound to ?1. The
// many-row statement puts id first, so each result can be matched to its track, and takes the ids
// as an array through SQLite's carray. Columns keep the order and duplicates they are given.
TEST(TrackTableStatementsTest, TheRowStatementsReadTheURLAndTheColumnsGiven) {
    struct Case {
        std::vector<std::string> columns;
        std::string one;
        std::string many;
    };
    const std::vector<Case> cases = {
        // Only the now-playing column shown: nothing but the URL (and the id).
        {{}, "SELECT url FROM track WHERE id = ?1;", "SELECT id,url FROM track WHERE id IN carray(?1);"},
        // "track" and "track_number" both shown: the duplicate stays.
        {{"track_number", "track_total", "track_number"},
         "SELECT url,track_number,track_total,track_number FROM track WHERE id = ?1;",
         "SELECT id,url,track_number,track_total,track_number FROM track WHERE id IN carray(?1);"},
        // The album column dragged before the title column.
        {{"album_title", "title"},
         "SELECT url,album_title,title FROM track WHERE id = ?1;",
         "SELECT id,url,album_title,title FROM track WHERE id IN carray(?1);"},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(LXTrackTableControllerBase::rowStatementSQL(test.columns), test.one);
        EXPECT_EQ(LXTrackTableControllerBase::rowsStatementSQL(test.columns), test.many);
    }
}

// Enough tracks that a 500×300 table shows fewer than 40 rows; only those rows' tracks may be read
// into the cache or get cells.
TEST_F(TrackViewControllerTest, RowsFollowTheSortOrderAndOnlyTheRowsOnScreenAreRead) {
    ASSERT_TRUE(addManyTracks());
    show({}, {500, 300});
    const std::vector<std::int64_t> rows = shownTracks();
    ASSERT_EQ(rows, sortedTracks());
    const std::set<std::int64_t> visible = tracksOnScreen(table(), rows);
    ASSERT_LT(visible.size(), 40u);
    for (const std::int64_t track : rows)
        EXPECT_EQ(trackTable->cache()->value(track).has_value(), visible.contains(track)) << track;
    for (const auto &[cell, count] : trackTable->cellsMade)
        EXPECT_TRUE(visible.contains(cell.first)) << "a cell was made for track " << cell.first;

    // Scrolling to the last row and grabbing the viewport draws the new rows, so their cells are
    // asked for and their tracks are read.
    table().scrollRowToVisible(static_cast<int>(rows.size()) - 1);
    table().viewport()->grab();
    const std::set<std::int64_t> end = tracksOnScreen(table(), rows);
    EXPECT_TRUE(end.contains(rows.back()));
    // Both screens' tracks are now cached and no others, which means the first screen's values are
    // kept after scrolling away.
    for (const std::int64_t track : rows)
        EXPECT_EQ(trackTable->cache()->value(track).has_value(), visible.contains(track) || end.contains(track));
}

// One write changes a2's title, deletes b1 and inserts a track; the table must apply these as row
// changes, not as a reset.
TEST_F(TrackViewControllerTest, ChangesReachTheShownRowsAsTheirOwnModelChanges) {
    show();
    ModelSignals signals;
    signals.observe(dataSource().model());
    const auto cellsBefore = trackTable->cellsMade;
    std::int64_t added = 0;
    write([&](vantordb::Database &db) {
        db.execute("UPDATE track SET title = 'Uno' WHERE id = ?1;", {vantordb::DatabaseValue(a2)});
        db.execute("DELETE FROM track WHERE id = ?1;", {vantordb::DatabaseValue(b1)});
        added = insertTrack(db, {.url = "file:///added", .title = "Added", .artist = "Ann", .albumTitle = "Alpha"});
    });
    // Waits up to 20 seconds until both the insert and the delete show.
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            const std::vector<std::int64_t> rows = shownTracks();
            return std::ranges::find(rows, added) != rows.end() && std::ranges::find(rows, b1) == rows.end();
        },
        dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(shownTracks(), sortedTracks());
    table().viewport()->grab();
    const int row = *dataSource().row(a2);
    // Each poll grabs the viewport first, so a redraw of a2's row happens before its cell is read.
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            table().viewport()->grab();
            appkit::TableCellView *title = table().viewAtColumn(table().columnWithIdentifier("title"), row, false);
            return title != nullptr && title->textField()->stringValue == "Uno";
        },
        dispatch::DispatchTimeInterval::seconds(20)));
    // There is no reset. The insert and the removal each arrive as their own signal, or together
    // in one layout change, and a2's row is among the changed rows.
    EXPECT_EQ(signals.resets, 0);
    EXPECT_TRUE(signals.inserts > 0 || signals.layoutChanges == 1);
    EXPECT_TRUE(signals.removes > 0 || signals.layoutChanges == 1);
    EXPECT_NE(std::ranges::find(signals.changedRows, row), signals.changedRows.end());
    // The other rows keep their cells and their cached values.
    for (const std::int64_t track : {a1, a3, a4, b2, c1, c2, g1}) {
        // An unchanged count means the title cell was not remade for that track.
        EXPECT_EQ((trackTable->cellsMade[{track, "title"}]), cellsBefore.at({track, "title"})) << track;
        EXPECT_TRUE(trackTable->cache()->value(track).has_value()) << track;
    }
}

// Clicking the Title header sorts by title ascending, and the selected a1 and b2 stay selected in
// their new rows. The menu checks and disables the current key, while other keys stay unchecked
// and enabled.
TEST_F(TrackViewControllerTest, AHeaderClickResortsKeepsTheSelectionAndChecksItsKey) {
    show();
    trackTable->selectTracks({a1, b2}, false);
    ASSERT_EQ(selectionTable().size(), 2u);
    clickHeader("title");
    EXPECT_EQ(library->trackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::title, true}));
    ASSERT_TRUE(waitForRows(sortedTracks()));
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            std::set<std::int64_t> selected;
            for (const int row : table().selectedRowIndexes())
                selected.insert(*dataSource().itemIdentifier(row));
            return selected == std::set<std::int64_t>{a1, b2};
        },
        dispatch::DispatchTimeInterval::seconds(20)));
    const Validated title = validate("sortTracksByTitle:");
    EXPECT_EQ(title.state, ControlStateValue::on);
    EXPECT_FALSE(title.enabled);
    const Validated album = validate("sortTracksByAlbum:");
    EXPECT_EQ(album.state, ControlStateValue::off);
    EXPECT_TRUE(album.enabled);
}

// The library's queue held from the moment the table has read the rows of a new order, as a rebuild queued
// next would hold it. Should the table wait for the queue after all, the gate opens by itself after a while,
// so that the test fails rather than hangs.
class BusyAfterResort {
public:
    // The resort clicks a header; sorted reads the library's order once it is rebuilt.
    BusyAfterResort(LXLibrary &library, vantordb::DatabaseQueue &queue, LXTrackTableControllerBase &table,
                    const std::function<void()> &resort, const std::function<std::vector<std::int64_t>()> &sorted) {
        {
            // Holds the table's snapshot queue through the resort, so the expected order is read
            // and the sort-order notification is waited for before the table's work on that queue
            // runs.
            QueueGate snapshots(*table.snapshotQueue());
            bool changed = false;
            const foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
                LXLibraryTrackSortOrderChanged(), &library, [&](const foundation::Notification &) { changed = true; });
            resort();
            order = sorted();
            EXPECT_TRUE(
                dispatch::runMainQueueUntil([&] { return changed; }, dispatch::DispatchTimeInterval::seconds(20)));
            // Opened only after the notification arrives. The empty sync block below returns only
            // once everything queued before it on the snapshot queue has run.
            snapshots.open();
            // The table has read its rows; their replay waits for the main thread.
            table.snapshotQueue()->sync([] {});
        }
        // From here the library's database queue is held until release or until 20 seconds pass.
        // The gate is shared so that the timer thread can open it after the constructor returns.
        auto gate = std::make_shared<QueueGate>(*queue.queue());
        timer_ = std::thread([this, gate, done = done_.get_future()] {
            // A timeout means release was not called in time, which the tests read as the table
            // having waited on the queue.
            if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout)
                openedByTheTimeout = true;
            gate->open();
        });
    }
    // Releasing in the destructor joins the thread even when a failed ASSERT returns early.
    ~BusyAfterResort() { release(); }
    // Can be called twice: after the first call the thread is joined and no longer joinable, so
    // the promise is set only once.
    void release() {
        if (timer_.joinable()) {
            done_.set_value();
            timer_.join();
        }
    }

    std::vector<std::int64_t> order;
    // Atomic because the timer thread writes it while the test thread reads it.
    std::atomic<bool> openedByTheTimeout = false;

private:
    std::promise<void> done_;
    std::thread timer_;
};

// The library's selection is set before the first show, so the table has no rows when it appears.
// It must select c1 and g1 once they arrive, without replacing the library's selection with its
// own empty one.
TEST_F(TrackViewControllerTest, TheFirstShowingSelectsTheLibrarysSelectionOnceItsRowsArrive) {
    // Chosen in another browser of the window before the table was first shown: its rows come after it
    // appeared.
    library->selectTracks({g1, c1});
    show();
    std::set<std::int64_t> selected;
    const bool restored = dispatch::runMainQueueUntil(
        [&] {
            selected.clear();
            for (const int row : table().selectedRowIndexes())
                selected.insert(*dataSource().itemIdentifier(row));
            return selected == std::set<std::int64_t>{c1, g1};
        },
        dispatch::DispatchTimeInterval::seconds(10));
    // On failure, the message gives how many tracks were selected instead.
    EXPECT_TRUE(restored) << selected.size() << " tracks selected";
    const std::vector<std::int64_t> kept = library->selectedTracks();
    EXPECT_EQ(std::set<std::int64_t>(kept.begin(), kept.end()), (std::set<std::int64_t>{c1, g1}));
}

// With the library's queue held after the resort, the new order and the library's selection must
// still show. openedByTheTimeout being false shows that this happened without waiting for the
// queue to be let go.
TEST_F(TrackViewControllerTest, ANewOrderShowsWithTheLibrarysSelectionWhileTheLibrarysQueueIsBusy) {
    show();
    // Chosen elsewhere in the window: the table learns it from the library.
    library->selectTracks({c1, g1});
    BusyAfterResort busy(
        *library, *queue, *trackTable, [&] { clickHeader("title"); }, [&] { return sortedTracks(); });
    const bool restored = dispatch::runMainQueueUntil(
        [&] {
            std::set<std::int64_t> selected;
            for (const int row : table().selectedRowIndexes())
                selected.insert(*dataSource().itemIdentifier(row));
            return shownTracks() == busy.order && selected == std::set<std::int64_t>{c1, g1};
        },
        dispatch::DispatchTimeInterval::seconds(40));
    // Released before the checks, so the timer thread is joined whatever they find.
    busy.release();
    EXPECT_TRUE(restored);
    EXPECT_FALSE(busy.openedByTheTimeout);
}

// Every on-screen track of the new order must be cached while the library's queue is still held.
TEST_F(TrackViewControllerTest, TheRowsOnScreenInANewOrderAreDrawnWhileTheLibrarysQueueIsBusy) {
    ASSERT_TRUE(addManyTracks());
    show({}, {500, 300});
    BusyAfterResort busy(
        *library, *queue, *trackTable, [&] { clickHeader("title"); }, [&] { return sortedTracks(); });
    ASSERT_TRUE(waitForRows(busy.order));
    table().viewport()->grab();
    busy.release();
    EXPECT_FALSE(busy.openedByTheTimeout);
    for (const std::int64_t track : tracksOnScreen(table(), busy.order))
        EXPECT_TRUE(trackTable->cache()->value(track).has_value()) << track;
}

TEST_F(TrackViewControllerTest, AnInvalidSortKeyIsLoggedOnceAlsoAfterAnInvalidRestoreAndTheOrderStays) {
    // The saved column defaults for the table shown below name a sort key that no column has. The
    // library's artist-descending order must win, with one fault logged.
    foundation::UserDefaults::standardUserDefaults().setObject(
        foundation::Value(foundation::Dictionary{
            {"sortDescriptors", foundation::Value(foundation::Array{foundation::Value(
                                    foundation::Dictionary{{"key", foundation::Value(std::string("no_such_column"))},
                                                           {"ascending", foundation::Value(true)}})})}}),
        appkit::TableView::columnsDefaultsKey("W-track-table"));
    library->setTrackSortOrder({LXTrackSortColumn::artist, false});
    const oslog::CaptureSink log;
    show("W");
    const auto invalidLogs = [&] {
        return std::ranges::count_if(log.entries(), [](const oslog::Entry &entry) {
            return entry.level == oslog::Level::fault && entry.message.starts_with("Invalid track sort descriptors: ");
        });
    };
    EXPECT_EQ(invalidLogs(), 1);
    EXPECT_EQ(library->trackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::artist, false}));
    // The table's descriptors are reset to match the library: artist_name, descending.
    EXPECT_EQ(table().sortDescriptors(), (std::vector<appkit::SortDescriptor>{{"artist_name", false}}));

    // A header whose key names no sort column.
    table().tableColumnWithIdentifier("is_playing")->setSortDescriptorPrototype(appkit::SortDescriptor{"bogus", true});
    // A header prototype whose key matches no sort column logs a second fault and changes neither
    // order.
    clickHeader("is_playing");
    EXPECT_EQ(invalidLogs(), 2);
    EXPECT_EQ(library->trackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::artist, false}));
    EXPECT_EQ(table().sortDescriptors(), (std::vector<appkit::SortDescriptor>{{"artist_name", false}}));
}

// Choosing a sort key keeps the descending direction. The items for the current key and direction
// are checked and disabled; the others are unchecked and enabled.
TEST_F(TrackViewControllerTest, TheSortItemsShowTheKeyAndDirectionAndTheChoiceKeepsTheDirection) {
    library->setTrackSortOrder({LXTrackSortColumn::artist, false});
    show();
    ASSERT_TRUE(trackTable->tryToPerform("sortTracksByTitle:", nullptr));
    EXPECT_EQ(library->trackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::title, false}));
    EXPECT_EQ(validate("sortTracksByArtist:").state, ControlStateValue::off);
    EXPECT_TRUE(validate("sortTracksByArtist:").enabled);
    EXPECT_EQ(validate("sortTracksDescending:").state, ControlStateValue::on);
    EXPECT_FALSE(validate("sortTracksDescending:").enabled);
    EXPECT_EQ(validate("sortTracksAscending:").state, ControlStateValue::off);
    EXPECT_TRUE(validate("sortTracksAscending:").enabled);
    ASSERT_TRUE(trackTable->tryToPerform("sortTracksAscending:", nullptr));
    EXPECT_EQ(library->trackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::title, true}));
    EXPECT_EQ(validate("sortTracksAscending:").state, ControlStateValue::on);
    EXPECT_FALSE(validate("sortTracksAscending:").enabled);

    // Playlist order does not apply here: the item is hidden and disabled, and performing it
    // anyway logs a fault and keeps the order.
    const Validated playlistOrder = validate("sortTracksByPlaylistOrder:");
    EXPECT_TRUE(playlistOrder.hidden);
    EXPECT_FALSE(playlistOrder.enabled);
    const oslog::CaptureSink log;
    ASSERT_TRUE(trackTable->tryToPerform("sortTracksByPlaylistOrder:", nullptr));
    EXPECT_TRUE(log.contains(oslog::Level::fault, "LXTrackViewController.sortTracksByPlaylistOrder called in error"));
    EXPECT_EQ(library->trackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::title, true}));
}

// Rows clicked in the order 7, 3, 5 are stored as the tracks of rows 3, 5 and 7.
TEST_F(TrackViewControllerTest, SelectedRowsAreStoredInRowOrder) {
    show();
    click(7);
    click(3, Qt::ControlModifier);
    click(5, Qt::ControlModifier);
    EXPECT_EQ(table().selectedRowIndexes(), (IndexSet{3, 5, 7}));
    EXPECT_EQ(selectionTable(), tracksOfRows({3, 5, 7}));
    table().deselectAll(nullptr);
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>{});
}

// With the library's queue held, a click on row 4 and a Control-click on row 6 are followed at
// once by the playlist commands. The new playlist must hold rows 4 and 6 in row order, not the
// earlier row 2.
TEST_F(TrackViewControllerTest, APlaylistMadeRightAfterAClickHoldsTheClickedRows) {
    show();
    click(2);
    ASSERT_EQ(selectionTable(), tracksOfRows({2}));
    {
        // The library's queue is still busy when the user clicks and makes the playlist.
        QueueGate busy(*queue->queue());
        click(4);
        click(6, Qt::ControlModifier);
        ASSERT_TRUE(trackTable->tryToPerform("createPlaylistWithSelection:", nullptr));
        // Performed while the queue is still held, with an item that represents no playlist.
        ASSERT_TRUE(trackTable->tryToPerform("addSelectionToPlaylist:", appkit::MenuItem::make("One").get()));
    }
    // Reads the track ids of the playlist chosen by where, in position order.
    const auto entries = [&](const std::string &where) {
        return sync([&](vantordb::Database &db) {
            return db
                .prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = (SELECT id FROM playlist WHERE " +
                         where + ") ORDER BY position;")
                ->column<std::int64_t>(0);
        });
    };
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return !entries("title = 'Playlist'").empty(); },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(entries("title = 'Playlist'"), tracksOfRows({4, 6}));
}

// Playlist 2 is taken from the item's represented id; an item without one logs a fault and adds
// nothing.
TEST_F(TrackViewControllerTest, SelectionPlaylistCommandsAppendInRowOrder) {
    show();
    table().selectRowIndexes({1, 3}, false);
    auto item = appkit::MenuItem::make("Two");
    item->setRepresentedObject(foundation::Value(std::int64_t{2}));
    ASSERT_TRUE(trackTable->tryToPerform("addSelectionToPlaylist:", item.get()));
    const oslog::CaptureSink log;
    ASSERT_TRUE(trackTable->tryToPerform("addSelectionToPlaylist:", appkit::MenuItem::make("None").get()));
    EXPECT_TRUE(log.contains(oslog::Level::fault, "Missing playlist in addSelectionToPlaylist"));
    settle(*library);
    // Three entries in all; those above position 0 are the two appended, in row order.
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            return sync([](vantordb::Database &db) {
                       return db.prepare("SELECT count(*) FROM playlist_entry WHERE playlist_id = 2;")
                           ->front<std::int64_t>();
                   }) == 3;
        },
        dispatch::DispatchTimeInterval::seconds(20)));
    const std::vector<std::int64_t> added = sync([](vantordb::Database &db) {
        return db
            .prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = 2 AND position > 0 "
                     "ORDER BY position;")
            ->column<std::int64_t>(0);
    });
    EXPECT_EQ(added, tracksOfRows({1, 3}));
}

// The first case selects one row and answers Cancel: the texts are singular, nothing is removed, 9
// tracks remain and suppression is not stored. The second case selects two rows and answers
// Remove: the texts are plural, both tracks go and suppression is stored. The box is ticked in
// both cases, so the stored flag follows only the button chosen.
TEST_F(TrackViewControllerTest, TheRemovalAlertAsksInTheNumberSelectedAndRemembersTheSuppression) {
    show();
    struct Case {
        IndexSet rows;
        appkit::ModalResponse answer;
        std::string message;
        std::string information;
        bool removes;
    };
    const std::vector<Case> cases = {
        {{1},
         appkit::ModalResponses::alertSecondButton,
         "Do you want to remove the selected track from the library?",
         "The file on disk will not be affected.",
         false},
        {{1, 2},
         appkit::ModalResponses::alertFirstButton,
         "Do you want to remove the selected tracks from the library?",
         "The files on disk will not be affected.",
         true},
    };
    foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
    for (const Case &test : cases) {
        table().selectRowIndexes(test.rows, false);
        const std::vector<std::int64_t> selected = tracksOfRows({test.rows.begin(), test.rows.end()});
        // Queues the answer for the next presentation, with the suppression box ticked.
        appkit::TestAnswers::answerNext({.response = test.answer, .urls = {}, .suppress = true});
        ASSERT_TRUE(trackTable->tryToPerform("delete:", nullptr));
        ASSERT_FALSE(appkit::TestAnswers::presentations().empty());
        const appkit::TestAnswers::Presentation &alert = appkit::TestAnswers::presentations().back();
        EXPECT_TRUE(alert.asSheet);
        EXPECT_EQ(alert.messageText, test.message);
        EXPECT_EQ(alert.informativeText, test.information);
        EXPECT_EQ(alert.buttonTitles, (std::vector<std::string>{"Remove from Library", "Cancel"}));
        if (test.removes) {
            ASSERT_TRUE(dispatch::runMainQueueUntil(
                [&] {
                    const std::vector<std::int64_t> rows = shownTracks();
                    return std::ranges::none_of(selected,
                                                [&](std::int64_t track) { return std::ranges::count(rows, track); });
                },
                dispatch::DispatchTimeInterval::seconds(20)));
        } else {
            settle(*library);
            EXPECT_EQ(sortedTracks().size(), 9u);
        }
        EXPECT_EQ(defaults.boolForKey(LXTrackTableControllerBase::suppressTrackRemovalAlertsKey), test.removes);
    }
    // Suppressed: the next removal asks nothing, and an empty selection removes nothing.
    const std::size_t presented = appkit::TestAnswers::presentations().size();
    table().deselectAll(nullptr);
    // With nothing selected, delete presents nothing and removes nothing.
    ASSERT_TRUE(trackTable->tryToPerform("delete:", nullptr));
    table().selectRowIndexes({0}, false);
    const std::int64_t first = tracksOfRows({0}).front();
    ASSERT_TRUE(trackTable->tryToPerform("delete:", nullptr));
    // Suppressed: deleting row 0 presents no alert.
    EXPECT_EQ(appkit::TestAnswers::presentations().size(), presented);
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return std::ranges::count(shownTracks(), first) == 0; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    // 9 tracks, less the two removed in the second case and row 0's track, leave 6.
    EXPECT_EQ(shownTracks().size(), 6u);
}

// The rows are given as 5, 1, 3, yet the items come in row order 1, 3, 5. Each item carries only
// the track pasteboard type with its track id, and an image the size of that row's title cell.
TEST_F(TrackViewControllerTest, DraggedRowsWriteOneTrackItemEachInRowOrderWithTheirTitleCells) {
    show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cellPoint(1)), QPointF(cellPoint(1)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    const std::shared_ptr<appkit::DraggingSession> session =
        table().draggingSessionForRows({5, 1, 3}, appkit::Event::fromMouseEvent(press, window));
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->items().size(), 3u);
    const std::vector<std::int64_t> expected = tracksOfRows({1, 3, 5});
    const int title = table().columnWithIdentifier("title");
    for (std::size_t index = 0; index < 3; ++index) {
        const appkit::DraggingItem &item = session->items()[index];
        EXPECT_EQ(item.item.types(), std::vector<appkit::PasteboardType>{LXTrackPasteboardType()});
        EXPECT_EQ(item.item.int64ForType(LXTrackPasteboardType()), expected[index]);
        const int row = std::vector<int>{1, 3, 5}[index];
        EXPECT_EQ(item.image.size(), table().viewAtColumn(title, row, false)->snapshotImage().size());
    }
}

// A folder holding two WAV files is dropped on row 2. The table accepts it above that row and
// imports both files, taking the table from 9 to 11 rows, still sorted.
TEST_F(TrackViewControllerTest, FilesDroppedFromOutsideAreImportedAboveTheRowAimedAt) {
    show();
    const std::filesystem::path folder = directory.path() / "dropped";
    std::filesystem::create_directory(folder);
    for (const char *name : {"one.wav", "two.wav"})
        audio_fixtures::WriteFile(folder / name,
                                  audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
    // Mapped into viewport coordinates, where the drag events are delivered.
    const QPoint onRowTwo = table().viewport()->mapFrom(window, cellPoint(2));
    QDragEnterEvent enter(onRowTwo, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(table().dropTarget(), std::make_pair(2, appkit::TableViewDropOperation::above));
    QDropEvent drop(onRowTwo, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return shownTracks().size() == 11; },
                                            dispatch::DispatchTimeInterval::seconds(30)));
    EXPECT_EQ(shownTracks(), sortedTracks());
}

TEST_F(TrackViewControllerTest, ANowPlayingChangeRedrawsItsColumnsInTheRowsOfBothTracks) {
    show();
    // play_count is shown and drawn first so its cells exist; cellsMade is then cleared, so only
    // cells made after the notification count.
    table().tableColumnWithIdentifier("play_count")->setHidden(false);
    table().viewport()->grab();
    trackTable->cellsMade.clear();
    player->postNotification(
        LXPlayerNowPlayingChanged(),
        {{LXNowPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(item(b1)))},
         {LXPreviouslyPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(item(a1)))}});
    // A now-playing change from a1 to b1 must remake the is_playing and play_count cells of both
    // rows, four in all.
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            table().viewport()->grab();
            return trackTable->cellsMade.size() == 4;
        },
        dispatch::DispatchTimeInterval::seconds(20)));
    // The idle run and a final grab check that no further cell is made afterwards, so each of the
    // four was made once.
    test_support::runUntilIdle();
    table().viewport()->grab();
    using Cells = std::map<std::pair<std::int64_t, std::string>, int>;
    EXPECT_EQ(
        trackTable->cellsMade,
        (Cells{{{a1, "is_playing"}, 1}, {{a1, "play_count"}, 1}, {{b1, "is_playing"}, 1}, {{b1, "play_count"}, 1}}));
}

// The player's side of the window's controller for items that are damaged files: each decoder fails at its
// first read, which waits until the test lets it; the sequence is the table's order.
class DamagedItems final : public LXTrackProviding {
public:
    // The sequence gives the play order, which is the table's rows in order.
    explicit DamagedItems(std::vector<std::int64_t> sequence) : sequence_(std::move(sequence)) {}

    void updatePlaySequence() override {}
    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override { return step(item, -1); }
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override { return step(item, 1); }
    std::optional<LXPlayableItem> nextItemAfter(const LXPlayableItem &item) override { return step(item, 1); }
    bool hasItemBefore(const LXPlayableItem &item) override { return step(item, -1).has_value(); }
    bool hasItemAfter(const LXPlayableItem &item) override { return step(item, 1).has_value(); }
    // Each decoder is seeded with its track and fails at chunk 1. Every decode first waits on the
    // shared gate, so no read fails before the test opens it.
    std::shared_ptr<KMRPCMDecoding> makeDecoder(const LXPlayableItem &item) override {
        return player_tests::TestDecoder::make({.frames = 441000,
                                                .failAtChunk = 1,
                                                .seed = static_cast<unsigned>(item.track),
                                                .onDecode = [gate = gate](int) { gate->wait(); }});
    }
    // Unity gain, so replay gain plays no part.
    float replayGainLinearGain(const LXPlayableItem &) override { return 1.0f; }

    // One gate for every decoder made, opened once by the test to release all waiting reads.
    const std::shared_ptr<player_tests::ReadGate> gate = std::make_shared<player_tests::ReadGate>();

private:
    // Finds the item in the sequence and moves by ±1; unknown items and steps past either end give
    // nullopt. With the sequence {5, 8, 9}, step(8, 1) is 9, while step(9, 1) and step(5, -1) are
    // nullopt.
    std::optional<LXPlayableItem> step(const LXPlayableItem &item, int by) const {
        const auto found = std::find(sequence_.begin(), sequence_.end(), item.track);
        if (found == sequence_.end()) {
            return std::nullopt;
        }
        const std::ptrdiff_t index = (found - sequence_.begin()) + by;
        if (index < 0 || index >= static_cast<std::ptrdiff_t>(sequence_.size())) {
            return std::nullopt;
        }
        return LXPlayableItem{sequence_[static_cast<std::size_t>(index)], LXTrackContainerType::none()};
    }

    const std::vector<std::int64_t> sequence_;
};

// A damaged item played, two skips at once and a seek while it is still being read, then it fails: the skips'
// target is marked as playing while the skip is pending, and, played and being read when the reads fail, fails in
// turn, or the window stops the player at the first error, as it does. Neither item is ever heard; once the player has
// stopped no row is marked as playing.
TEST_F(TrackViewControllerTest, NoRowStaysMarkedAsPlayingWhenItsItemFailsBeforeItIsHeard) {
    show();
    const std::vector<std::int64_t> rows = shownTracks();
    ASSERT_GE(rows.size(), 3u);
    const int column = table().columnWithIdentifier("is_playing");
    ASSERT_GE(column, 0);
    // Lists the on-screen tracks whose now-playing cell shows its image, after a grab so the cells
    // are current.
    const auto marked = [&] {
        table().viewport()->grab();
        std::vector<std::int64_t> tracks;
        for (const int row : table().rowsInRect(table().visibleRect())) {
            appkit::TableCellView *cell = table().viewAtColumn(column, row, false);
            if (cell != nullptr && cell->imageView() != nullptr && !cell->imageView()->hidden) {
                tracks.push_back(rows.at(static_cast<std::size_t>(row)));
            }
        }
        return tracks;
    };
    // Runs once with the skip's target failing in turn, and once with the window stopping the
    // player at the first error.
    for (const bool stopAtEachError : {false, true}) {
        SCOPED_TRACE(stopAtEachError ? "the window stops the player at each error" : "the skip's target fails too");
        const auto damaged = std::make_shared<DamagedItems>(rows);
        player->setTrackProvider(damaged);
        // Shared with the handler's blocks, which may come after the case.
        const auto reported = std::make_shared<std::atomic<int>>(0);
        const auto handled = std::make_shared<std::atomic<int>>(0);
        // A weak pointer, so a handler block queued late neither keeps the player alive nor acts
        // on a player that is gone.
        const std::weak_ptr<LXPlayer> weakPlayer = player;
        // Counts each error reported. Then, on the main queue, it stops the player when the case
        // asks for that, and counts the error as handled.
        player->setOnError([=](const std::exception_ptr &, LXPlayer::ErrorScope) {
            ++*reported;
            dispatch::DispatchQueue::main()->async([=] {
                if (const std::shared_ptr<LXPlayer> stopped = weakPlayer.lock(); stopped && stopAtEachError) {
                    stopped->stop();
                }
                ++*handled;
            });
        });

        player->play(item(rows[0]));
        ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return player->nowPlaying() == item(rows[0]); },
                                                dispatch::DispatchTimeInterval::seconds(20)));
        // Two skips and a seek while the first item's read still waits on the gate; the second
        // skip's target, rows[2], must be marked while the skips are pending.
        player->skipToNextItem();
        player->skipToNextItem();
        player->seekToPosition(0.99);
        ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return marked() == std::vector<std::int64_t>{rows[2]}; },
                                                dispatch::DispatchTimeInterval::seconds(20)));
        // Only when errors do not stop the player does it go on to play rows[2], whose decoder
        // becomes current before the gate opens.
        if (!stopAtEachError) {
            // The target is played, and is being read, when the reads fail.
            ASSERT_TRUE(dispatch::runMainQueueUntil(
                [&] {
                    const std::shared_ptr<KMRPCMDecoding> decoder = player->currentDecoder();
                    const std::shared_ptr<const LXPlayableItem> playing =
                        decoder ? LXAttachedPlayableItem(*decoder) : nullptr;
                    return playing && playing->track == rows[2];
                },
                dispatch::DispatchTimeInterval::seconds(20)));
        }
        // Opening the gate lets every waiting read fail.
        damaged->gate->open();
        ASSERT_TRUE(dispatch::runMainQueueUntil(
            [&] {
                // At least one error when the first one stops the player, and two when the target
                // fails as well. Every reported error is handled, and the player is stopped with
                // no item and no decoder.
                return reported->load() >= (stopAtEachError ? 1 : 2) && handled->load() == reported->load() &&
                       player->isStopped() && player->nowPlaying() == std::nullopt &&
                       player->currentDecoder() == nullptr;
            },
            dispatch::DispatchTimeInterval::seconds(20)));
        // The wait's result is not checked here; the EXPECT after it reports any mark still shown.
        dispatch::runMainQueueUntil([&] { return marked().empty(); }, dispatch::DispatchTimeInterval::seconds(20));
        EXPECT_EQ(marked(), std::vector<std::int64_t>{});
        // Cleared so the handler does not reach into the next case or later tests.
        player->setOnError(nullptr);
    }
}

// A filter matching only g1 drops the selected a1 and b1, which leaves no selection in the table
// or in what is stored. A filter matching nothing then leaves no rows, and both play and
// select-now-playing are disabled.
TEST_F(TrackViewControllerTest, AFilterThatHidesTheSelectionLeavesNone) {
    show();
    trackTable->selectTracks({a1, b1}, false);
    ASSERT_EQ(selectionTable().size(), 2u);
    library->setFilter("Golf");
    ASSERT_TRUE(waitForRows({g1}));
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return table().selectedRowIndexes().empty(); },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>{});

    // An empty table has nothing to play.
    EXPECT_TRUE(validate("playDefault:").enabled);
    library->setFilter("Nothing matches this");
    ASSERT_TRUE(waitForRows({}));
    EXPECT_FALSE(validate("playDefault:").enabled);
    EXPECT_FALSE(validate("selectNowPlaying:").enabled);
}

// Left and Right go to the host as seek actions and leave the selected row where it is.
TEST_F(TrackViewControllerTest, LeftAndRightSeekInThePlayingTrack) {
    show();
    table().selectRowIndexes({2}, false);
    window->makeFirstResponder(&table());
    QTest::keyClick(handle(), Qt::Key_Left);
    QTest::keyClick(handle(), Qt::Key_Right);
    EXPECT_EQ(host->actions, (std::vector<std::string>{"seekBackward:", "seekForward:"}));
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{2});
}

// Without a selection, playDefault is enabled but playSelection is not. With rows 3 and 5
// selected, playSelection starts at row 3's track and plays the sorted tracks.
TEST_F(TrackViewControllerTest, PlayCommandsStartTheSortedTracksAtTheSelection) {
    show();
    EXPECT_EQ(validate("playDefault:").title, "Play Track");
    EXPECT_TRUE(validate("playDefault:").enabled);
    EXPECT_EQ(validate("playSelection:").title, "Play Track");
    EXPECT_FALSE(validate("playSelection:").enabled);
    table().selectRowIndexes({3, 5}, false);
    ASSERT_TRUE(validate("playSelection:").enabled);
    ASSERT_TRUE(trackTable->tryToPerform("playSelection:", nullptr));
    ASSERT_TRUE(waitUntilPlaying(item(tracksOfRows({3}).front())));
    ASSERT_TRUE(controller->playSequenceOrigin().has_value());
    EXPECT_EQ(controller->playSequenceOrigin()->kind, LXPlaySequenceOrigin::Kind::sortedTracks);
}

TEST_F(TrackViewControllerTest, ContextualCommandsFollowTheClickedRowAndItsSelection) {
    show();
    const std::vector<std::string> contextual = {
        "playTrackContextualAction:",           "showTrackInFinderContextualAction:",
        "addTrackToPlaylistContextualAction:",  "editTrackMetadataContextualAction:",
        "reloadTrackMetadataContextualAction:", "deleteTrackContextualAction:"};
    struct Case {
        const char *what;
        IndexSet selection;
        std::optional<int> clicked;
        // Enabled, in the order of `contextual`.
        std::vector<bool> enabled;
    };
    // Inside a multi-row selection, a clicked row disables the one-track commands, play and show
    // in Finder. A clicked row outside the selection, or the one selected row, enables all six.
    // With no clicked row, only reload is enabled.
    const std::vector<Case> cases = {
        {"one row of three selected", {1, 2, 3}, 2, {false, false, true, true, true, true}},
        {"a row outside the selection", {1, 2, 3}, 5, {true, true, true, true, true, true}},
        {"the one selected row", {2}, 2, {true, true, true, true, true, true}},
        {"no row", {1}, std::nullopt, {false, false, false, false, true, false}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        table().selectRowIndexes(test.selection, false);
        const QRect viewport = table().viewport()->rect();
        // With no clicked row, the right click lands 20 points in and 5 points above the
        // viewport's bottom, below the rows, so clickedRow is -1.
        rightClick(test.clicked ? cellPoint(*test.clicked)
                                : table().viewport()->mapTo(window, QPoint(20, viewport.height() - 5)));
        EXPECT_EQ(table().clickedRow(), test.clicked.value_or(-1));
        for (std::size_t index = 0; index < contextual.size(); ++index)
            EXPECT_EQ(validate(contextual[index]).enabled, test.enabled[index]) << contextual[index];
        // The context menu is closed before the next case.
        closeMenu();
    }

    // Deleting one clicked row of a three-row selection removes the three, without an alert.
    table().selectRowIndexes({1, 2, 3}, false);
    // Right-clicking one row of a three-row selection and deleting removes all three with no
    // alert, leaving 9 − 3 = 6 rows.
    const std::vector<std::int64_t> selected = tracksOfRows({1, 2, 3});
    // Read before the deletion; its row is looked up again afterwards.
    const std::int64_t outside = tracksOfRows({6}).front();
    ASSERT_EQ(selectionTable(), selected);
    rightClick(cellPoint(2));
    ASSERT_TRUE(trackTable->tryToPerform("deleteTrackContextualAction:", nullptr));
    closeMenu();
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return shownTracks().size() == 6; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());
    for (const std::int64_t track : selected)
        EXPECT_EQ(std::ranges::count(shownTracks(), track), 0) << track;

    // A row outside the selection: only that track goes to the playlist, and the selection stays.
    table().selectRowIndexes({0}, false);
    const auto entries = [&] {
        return sync([](vantordb::Database &db) {
            return db.prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = 2 ORDER BY position;")
                ->column<std::int64_t>(0);
        });
    };
    // The playlist's current entries, with the clicked track expected at the end.
    std::vector<std::int64_t> expected = entries();
    expected.push_back(outside);
    const int row = *dataSource().row(outside);
    rightClick(cellPoint(row));
    auto two = appkit::MenuItem::make("Two");
    two->setRepresentedObject(foundation::Value(std::int64_t{2}));
    // Only the clicked track, which lies outside the selection, is added, and the selection stays
    // on row 0.
    ASSERT_TRUE(trackTable->tryToPerform("addTrackToPlaylistContextualAction:", two.get()));
    closeMenu();
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{0});
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return entries() == expected; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
}

TEST_F(TrackViewControllerTest, ShowInFinderAsksTheFileManagerOnTheMainThreadWithTheTracksFile) {
    show();
    std::vector<std::pair<std::string, bool>> shown;
    const std::thread::id mainThread = std::this_thread::get_id();
    // Records the URL, and whether the handler ran on the main thread; the track's url is read
    // from the database to compare against.
    appkit::Workspace::shared().setSelectFileHandler([&](const foundation::URL &url) {
        shown.emplace_back(url.absoluteString(), std::this_thread::get_id() == mainThread);
    });
    const std::int64_t track = tracksOfRows({3}).front();
    const std::string url = sync([&](vantordb::Database &db) {
        return db.prepare("SELECT url FROM track WHERE id = ?1;")->bind(track, 1).front<std::string>();
    });
    rightClick(cellPoint(3));
    ASSERT_TRUE(trackTable->tryToPerform("showTrackInFinderContextualAction:", nullptr));
    closeMenu();
    ASSERT_TRUE(
        dispatch::runMainQueueUntil([&] { return !shown.empty(); }, dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{{url, true}}));
}

TEST_F(TrackViewControllerTest, TheEditorEditsTheTracksReadEvenWhenTheSelectionChangesMeanwhile) {
    show();
    // The tracks that the editor's fragment names, when its edits are saved.
    const auto edited = [&](const RecordingEditor &editor) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT id FROM track WHERE id IN (" + editor.trackIDsSQLFragment() + ") ORDER BY id;")
                ->column<std::int64_t>(0);
        });
    };
    // Sorts a copy, for comparison with the ids that edited returns in id order.
    const auto sorted = [](std::vector<std::int64_t> ids) {
        std::ranges::sort(ids);
        return ids;
    };
    // The title follows the size of the selection; with no selection the command is disabled.
    EXPECT_EQ(validate("editMetadata:").title, "Edit Track…");
    EXPECT_FALSE(validate("editMetadata:").enabled);
    table().selectRowIndexes({1, 2}, false);
    EXPECT_EQ(validate("editMetadata:").title, "Edit Tracks…");
    EXPECT_TRUE(validate("editMetadata:").enabled);
    {
        // The collection's queue is still reading when the user selects another row.
        QueueGate busy(*collection->databaseQueue()->queue());
        // With the collection's queue held, the command runs and the selection changes to row 4
        // before any read can run; the editor must still edit rows 1 and 2.
        ASSERT_TRUE(trackTable->tryToPerform("editMetadata:", nullptr));
        table().selectRowIndexes({4}, false);
        settle(*library);
    }
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return RecordingEditor::opened().size() == 1; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    const RecordingEditor &several = *RecordingEditor::opened().back();
    EXPECT_EQ(several.presentingViewController(), trackTable);
    EXPECT_EQ(several.library(), library);
    EXPECT_EQ(edited(several), sorted(tracksOfRows({1, 2})));
    // Several tracks get no track source to step through.
    EXPECT_EQ(several.trackSource(), nullptr);

    // One selected row steps through the table's order; a clicked row outside the selection is edited alone.
    table().selectRowIndexes({3}, false);
    ASSERT_TRUE(trackTable->tryToPerform("editMetadata:", nullptr));
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return RecordingEditor::opened().size() == 2; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    const RecordingEditor &one = *RecordingEditor::opened().back();
    EXPECT_EQ(edited(one), tracksOfRows({3}));
    // One selected row gets a library track source that starts at its track.
    ASSERT_NE(std::dynamic_pointer_cast<LXTrackLibraryTrackSource>(one.trackSource()), nullptr);
    EXPECT_EQ(one.trackSource()->startingItem(), item(tracksOfRows({3}).front()));

    rightClick(cellPoint(5));
    ASSERT_TRUE(trackTable->tryToPerform("editTrackMetadataContextualAction:", nullptr));
    closeMenu();
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return RecordingEditor::opened().size() == 3; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    const RecordingEditor &clicked = *RecordingEditor::opened().back();
    // The clicked row's fragment is its id alone, with a single-track source, and the selection
    // stays on row 3.
    EXPECT_EQ(clicked.trackIDsSQLFragment(), std::to_string(tracksOfRows({5}).front()));
    ASSERT_NE(std::dynamic_pointer_cast<LXSingleTrackTrackSource>(clicked.trackSource()), nullptr);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{3});
}

TEST_F(TrackViewControllerTest, TypeSelectMatchesTheTextColumnsOnly) {
    show();
    window->makeFirstResponder(&table());
    // The cache is emptied first, so typing still matches rows that have not been read.
    trackTable->cache()->removeAll();
    for (const Qt::Key key : {Qt::Key_G, Qt::Key_O, Qt::Key_L})
        QTest::keyClick(handle(), key);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{*dataSource().row(g1)});
    const int row = *dataSource().row(a1);
    // For a1's row, the title column gives its text to type-select; the duration, date and
    // now-playing columns give none.
    EXPECT_EQ(trackTable->typeSelectStringForTableColumn(table(), *table().tableColumnWithIdentifier("title"), row),
              "Two");
    for (const char *column : {"duration", "date_added", "is_playing"})
        EXPECT_EQ(trackTable->typeSelectStringForTableColumn(table(), *table().tableColumnWithIdentifier(column), row),
                  std::nullopt)
            << column;
}

// Builds a library window's content from the registry. In display mode 1 its second child is the
// track controller, whose table takes the content's contextual menu and an autosave name made of
// the window's identifier and "-track-table", with column autosaving on.
TEST_F(TrackViewControllerTest, InALibraryWindowTheTableTakesTheWindowsMenuAndAutosaveName) {
    appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
    registerLibraryViewController(registry);
    const std::shared_ptr<LXLibraryViewController> content =
        registry.instantiate<LXLibraryViewController>("LXLibraryViewController");
    ASSERT_NE(content, nullptr);
    content->setLibrary(library);
    window = new appkit::Window;
    window->setIdentifier("LibraryWindow-1");
    window->setContentViewController(content);
    window->resize(800, 600);
    ASSERT_TRUE(test_support::activate(window));
    content->setWindowDisplayMode(1, false);
    test_support::runUntilIdle();
    trackTable = std::dynamic_pointer_cast<RecordingTrackViewController>(content->children().at(1));
    ASSERT_NE(trackTable, nullptr);
    ASSERT_TRUE(waitForRows(sortedTracks()));
    EXPECT_EQ(table().menu(), content->trackActionsContextMenu());
    EXPECT_EQ(table().autosaveName(), "LibraryWindow-1-track-table");
    EXPECT_TRUE(table().autosaveTableColumns());
    EXPECT_EQ(trackTable->library(), library);
}

// An analyzer that measures nothing: it records the operation asked for and fails it from another thread.
class RecordingAnalyzer : public LXReplayGainAnalyzer {
public:
    explicit RecordingAnalyzer(const std::shared_ptr<LXLibrary> &library) : LXReplayGainAnalyzer(library) {}
    // The operations asked for, shared by every instance; the test clears the list before use.
    static std::vector<std::string> &operations() {
        static std::vector<std::string> names;
        return names;
    }
    void analyzeSelectedTracks() override { fail("tracks"); }
    void analyzeSelectedTracksAsAlbum() override { fail("tracks as album"); }
    void analyzeAlbumsContainingSelectedTracks() override { fail("albums"); }

private:
    // Records the operation, then calls the error handler from a new thread and waits for it. The
    // error therefore arrives off the main thread before the call returns.
    void fail(const std::string &operation) {
        operations().push_back(operation);
        std::thread([handler = errorHandler, operation] {
            handler(std::make_exception_ptr(std::runtime_error("Error analyzing " + operation)));
        }).join();
    }
};

TEST_F(TrackViewControllerTest, ReplayGainCommandsAnalyzeTheSelectionAndPresentTheirErrors) {
    show();
    // The factory is replaced for this test and restored at its end.
    const LXReplayGainAnalyzerFactory previous = setReplayGainAnalyzerFactory(
        [](const std::shared_ptr<LXLibrary> &library) { return std::make_shared<RecordingAnalyzer>(library); });
    RecordingAnalyzer::operations().clear();
    table().selectRowIndexes({2}, false);
    EXPECT_TRUE(validate("analyzeReplayGainForSelectedTracks:").enabled);
    // Analysis as an album is disabled for one selected row and enabled for two.
    EXPECT_FALSE(validate("analyzeReplayGainForSelectedTracksAsAlbum:").enabled);
    table().selectRowIndexes({2, 3}, false);
    EXPECT_TRUE(validate("analyzeReplayGainForSelectedTracksAsAlbum:").enabled);
    for (const char *action : {"analyzeReplayGainForSelectedTracks:", "analyzeReplayGainForSelectedTracksAsAlbum:",
                               "analyzeReplayGainForAlbumsContainingSelectedTracks:"})
        ASSERT_TRUE(trackTable->tryToPerform(action, nullptr));
    // Each command runs its one operation, and each of the three errors is presented.
    EXPECT_EQ(RecordingAnalyzer::operations(), (std::vector<std::string>{"tracks", "tracks as album", "albums"}));
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return appkit::TestAnswers::presentations().size() == 3; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(appkit::TestAnswers::presentations().front().messageText, "Error analyzing tracks");
    setReplayGainAnalyzerFactory(previous);
}

TEST_F(TrackViewControllerTest, AReloadWhoseFilesCannotBeFoundPresentsTheError) {
    // a1 loses its file bookmark, so reloading it fails.
    write([&](vantordb::Database &db) {
        db.execute("UPDATE track SET url_bookmark = NULL WHERE id = ?1;", {vantordb::DatabaseValue(a1)});
    });
    show();
    EXPECT_FALSE(validate("reloadMetadata:").enabled);
    trackTable->selectTracks({a1}, false);
    EXPECT_TRUE(validate("reloadMetadata:").enabled);
    ASSERT_TRUE(trackTable->tryToPerform("reloadMetadata:", nullptr));
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return appkit::TestAnswers::presentations().size() == 1; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(appkit::TestAnswers::presentations().front().kind, appkit::TestAnswers::Presentation::Kind::alert);
    // The failure is presented as an alert, and all 9 tracks stay.
    EXPECT_EQ(shownTracks().size(), 9u);
}

TEST_F(TrackViewControllerTest, AColumnShownThroughTheHeaderMenuIsFilledForTheVisibleRows) {
    write([&](vantordb::Database &db) { db.execute("UPDATE track SET composer_name = 'Bach';"); });
    show();
    const int composer = table().columnWithIdentifier("composer_name");
    ASSERT_TRUE(table().tableColumnWithIdentifier("composer_name")->isHidden());
    std::shared_ptr<appkit::MenuItem> item = table().headerMenu()->itemWithTitle("Composer");
    ASSERT_NE(item, nullptr);
    // Showing the hidden Composer column through its menu item must fill every visible row's cell
    // with the composer written above.
    table().toggleTableColumnVisibility(item.get());
    ASSERT_FALSE(table().tableColumnWithIdentifier("composer_name")->isHidden());
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            // Each poll draws the viewport first, so newly needed cells are made.
            table().viewport()->grab();
            for (const int row : table().rowsInRect(table().visibleRect())) {
                appkit::TableCellView *cell = table().viewAtColumn(composer, row, false);
                if (cell == nullptr || cell->textField()->stringValue != "Bach")
                    return false;
            }
            return true;
        },
        dispatch::DispatchTimeInterval::seconds(20)));
}

// The controller outlives its table when the window closes: the redraws that a player change queued before,
// a column shown and the menu's validation and commands find no table and do nothing.
TEST_F(TrackViewControllerTest, WithItsTableGoneTheControllerLeavesTheTableAlone) {
    show();
    table().selectRowIndexes({0, 1}, false);
    test_support::runUntilIdle();
    // Posted before the window closes, so the redraws it queues run after the table is gone.
    player->postNotification(
        LXPlayerNowPlayingChanged(),
        {{LXNowPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(item(b1)))},
         {LXPreviouslyPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(item(a1)))}});
    // Closing and deleting the window destroys the table, after which the controller reports no
    // table view.
    window->close();
    delete window;
    window = nullptr;
    ASSERT_EQ(trackTable->tableView(), nullptr);
    test_support::runUntilIdle();

    LXTrackTableView other;
    appkit::TableColumn column("composer_name");
    // A visibility change from another table reaches a controller whose own table is gone.
    trackTable->tableColumnVisibilityChanged(other, column);

    for (const char *action : {"delete:", "reloadMetadata:", "editMetadata:", "playSelection:",
                               "analyzeReplayGainForSelectedTracksAsAlbum:", "playTrackContextualAction:"}) {
        appkit::MenuItem menuItem("", action);
        // Every one of these commands is disabled without a table.
        EXPECT_FALSE(trackTable->validateMenuItem(menuItem)) << action;
    }
    // Performed anyway, they do nothing; in particular, nothing plays.
    trackTable->playSelection(nullptr);
    trackTable->sortTracks(false);
    test_support::runUntilIdle();
    EXPECT_FALSE(player->isPlaying());
}

} // namespace
} // namespace track_table_tests
