#include "tests/ui/tracks/TrackTableFixture.h"

#include "ui/tracks/LXSmartPlaylistDetailViewController.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibraryNames.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSingleSmartPlaylistLibrary.h"
#include "library/sources/LXSingleTrackTrackSource.h"

#include "playback/LXPlaySequenceOrigin.h"

#include "platform/appkit/MenuItem.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <set>

namespace track_table_tests {
namespace {

using appkit::ControlStateValue;
using appkit::IndexSet;

// The table of a smart playlist in a window over the sources' library, set up as the playlist browser does:
// the library first, then the represented object. Smart playlist 1 holds b2, a3, c1, a1 by entry; smart
// playlist 2 holds c2.
class SmartPlaylistTableTest : public TrackViewControllerTest {
protected:
    void TearDown() override {
        if (window != nullptr) {
            window->close();
            delete window;
            window = nullptr;
        }
        smartTable.reset();
        TrackViewControllerTest::TearDown();
    }

    LXTrackTableControllerBase &tableController() const override { return *smartTable; }

    void make(const foundation::Value &represented) {
        smartTable = appkit::InterfaceRegistry::shared().instantiate<LXSmartPlaylistDetailViewController>(
            LXSmartPlaylistDetailViewController::className);
        ASSERT_NE(smartTable, nullptr);
        smartTable->setLibrary(library);
        smartTable->setRepresentedObject(represented);
    }
    // Puts the table made into a window and waits for the rows of the smart playlist, in the window's order.
    void showMade() {
        host = std::make_shared<Host>();
        window = new appkit::Window;
        window->setContentViewController(host);
        window->resize({800, 600});
        ASSERT_TRUE(test_support::activate(window));
        host->embed(smartTable);
        test_support::runUntilIdle();
        settle(*library);
        table().viewport()->grab();
    }
    void showSmart(const foundation::Value &represented = foundation::Value(std::int64_t{1})) {
        make(represented);
        showMade();
    }

    // The entries of the smart playlist, in the SQL order given.
    std::vector<std::int64_t> entries(std::int64_t smartPlaylist, const std::string &order = "e.id") {
        return sync([&](vantordb::Database &db) {
            return db
                .prepare("SELECT e.track_id FROM smart_playlist_entry e JOIN track t ON t.id = e.track_id "
                         "WHERE e.smart_playlist_id = ?1 ORDER BY " +
                         order + ";")
                ->bind(smartPlaylist, 1)
                .column<std::int64_t>(0);
        });
    }
    // Lets the snapshot queue run the stores and builds that the changes queued, the library's group finish
    // the builds of the smart-playlist libraries made, and the main queue show the rows and run the reloads
    // that the group notifies, whose builds the second round lets run. Waiting for the group alone may find
    // it empty before a loaded snapshot queue has even made the library.
    void settleSmart() {
        for (int round = 0; round < 2; ++round) {
            smartTable->snapshotQueue()->sync([] {});
            settle(*library);
            test_support::runUntilIdle();
        }
    }
    bool waitForSmartRows(const std::vector<std::int64_t> &tracks) {
        return dispatch::runMainQueueUntil([&] { return shownTracks() == tracks; },
                                           dispatch::DispatchTimeInterval::seconds(20));
    }
    std::set<std::int64_t> selectedTracks() const {
        std::set<std::int64_t> selected;
        for (const int row : table().selectedRowIndexes())
            selected.insert(*dataSource().itemIdentifier(row));
        return selected;
    }

    std::shared_ptr<LXSmartPlaylistDetailViewController> smartTable;
};

TEST_F(SmartPlaylistTableTest, TheRepresentedRowidChoosesTheRowsAndAnythingElseShowsNone) {
    // Set before the view loads, the first reload already shows the smart playlist.
    showSmart();
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    ASSERT_EQ(shownTracks(), (std::vector<std::int64_t>{b2, a3, c1, a1}));
    const std::shared_ptr<LXSingleSmartPlaylistLibrary> first = smartTable->smartPlaylistLibrary();
    ASSERT_NE(first, nullptr);

    // The same rowid again rebuilds nothing.
    smartTable->setRepresentedObject(foundation::Value(std::int64_t{1}));
    settle(*library);
    EXPECT_EQ(smartTable->smartPlaylistLibrary(), first);

    smartTable->setRepresentedObject(foundation::Value(std::int64_t{2}));
    ASSERT_TRUE(waitForSmartRows({c2}));
    EXPECT_EQ(smartTable->smartPlaylistLibrary()->smartPlaylist, 2);

    for (const foundation::Value &none : {foundation::Value(), foundation::Value(std::string("1"))}) {
        smartTable->setRepresentedObject(foundation::Value(std::int64_t{1}));
        ASSERT_TRUE(waitForSmartRows(entries(1)));
        smartTable->setRepresentedObject(none);
        ASSERT_TRUE(waitForSmartRows({}));
        settle(*library);
        EXPECT_EQ(smartTable->smartPlaylistLibrary(), nullptr);
        EXPECT_TRUE(shownTracks().empty());
    }
}

// The stores of the smart-playlist library keep the order of the changes, however late the queue runs them.
TEST_F(SmartPlaylistTableTest, ChangesANilBEndAtBAndANilEndsEmpty) {
    showSmart(foundation::Value());
    ASSERT_TRUE(waitForSmartRows({}));
    settleSmart();
    // A smart playlist chosen and let go before its library was made is never shown: the table never holds
    // more rows than the last one chosen has (smart playlist 1 has four, 2 has one).
    QAbstractItemModel &model = dataSource().model();
    int mostRows = 0;
    QObject watcher;
    const auto look = [&] { mostRows = std::max(mostRows, model.rowCount()); };
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &watcher, look);
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &watcher, look);
    QObject::connect(&model, &QAbstractItemModel::modelReset, &watcher, look);
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &watcher, look);

    {
        QueueGate busy(*smartTable->snapshotQueue());
        smartTable->setRepresentedObject(foundation::Value(std::int64_t{1}));
        smartTable->setRepresentedObject(foundation::Value());
        // Read while the queue stores.
        EXPECT_EQ(smartTable->smartPlaylistLibrary(), nullptr);
    }
    // The stores and their reloads have all run before the table is read: a loaded machine may not have run
    // the queue at all yet, and then these reads would prove nothing and the next block's would be taken
    // while its queue still stored this block's changes.
    settleSmart();
    EXPECT_EQ(smartTable->smartPlaylistLibrary(), nullptr);
    EXPECT_TRUE(shownTracks().empty());
    EXPECT_EQ(mostRows, 0);

    {
        QueueGate busy(*smartTable->snapshotQueue());
        smartTable->setRepresentedObject(foundation::Value(std::int64_t{1}));
        smartTable->setRepresentedObject(foundation::Value());
        smartTable->setRepresentedObject(foundation::Value(std::int64_t{2}));
        EXPECT_EQ(smartTable->smartPlaylistLibrary(), nullptr);
    }
    ASSERT_TRUE(waitForSmartRows({c2}));
    settleSmart();
    ASSERT_NE(smartTable->smartPlaylistLibrary(), nullptr);
    EXPECT_EQ(smartTable->smartPlaylistLibrary()->smartPlaylist, 2);
    EXPECT_EQ(shownTracks(), std::vector<std::int64_t>{c2});
    EXPECT_EQ(mostRows, 1);
}

TEST_F(SmartPlaylistTableTest, ChangesAndResortsReachTheRowsWithoutAResetAndKeepTheSelection) {
    showSmart();
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    ModelSignals signals;
    signals.observe(dataSource().model());
    smartTable->selectTracks({a3, a1}, false);
    ASSERT_EQ(selectedTracks(), (std::set<std::int64_t>{a3, a1}));

    clickHeader("title");
    EXPECT_EQ(library->smartPlaylistTrackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::title, true}));
    EXPECT_EQ(library->trackSortOrder().sortColumn, LXTrackSortColumn::album);
    ASSERT_TRUE(waitForSmartRows(entries(1, "t.title")));
    EXPECT_EQ(selectedTracks(), (std::set<std::int64_t>{a3, a1}));

    // A track of the smart playlist renamed moves to its new place and is redrawn.
    write([&](vantordb::Database &db) {
        db.execute("UPDATE track SET title = 'Able' WHERE id = ?1;", {vantordb::DatabaseValue(a3)});
    });
    ASSERT_TRUE(waitForSmartRows(entries(1, "t.title")));
    ASSERT_EQ(shownTracks().front(), a3);
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            table().viewport()->grab();
            appkit::TableCellView *title = table().viewAtColumn(table().columnWithIdentifier("title"), 0, false);
            return title != nullptr && title->textField()->stringValue == "Able";
        },
        dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(selectedTracks(), (std::set<std::int64_t>{a3, a1}));
    EXPECT_EQ(signals.resets, 0);
}

// A change of this smart playlist's row reloads and selects the library's selection again; an update of
// another smart playlist and a filter change do not.
TEST_F(SmartPlaylistTableTest, OnlyChangesOfItsOwnRowOrTracksReloadWithTheLibrarysSelection) {
    showSmart();
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    table().selectRowIndexes({0}, false);
    const std::int64_t selected = shownTracks()[0];
    const std::int64_t other = shownTracks()[3];
    // The library's selection changes behind the table's back.
    library->selectTracks({other});
    settle(*library);
    const auto changed = [&](std::int64_t smartPlaylist) {
        foundation::NotificationCenter::defaultCenter().post(
            LXLibraryChanged(), library.get(),
            changeInfoAsUserInfo({{"smart_playlist", {{vantordb::Database::RowChangeType::update, {smartPlaylist}}}}}));
        settle(*library);
        test_support::runUntilIdle();
        settle(*library);
    };
    changed(2);
    EXPECT_EQ(selectedTracks(), std::set<std::int64_t>{selected});
    library->setFilter("Zed");
    ASSERT_TRUE(waitForSmartRows({a3}));
    library->setFilter(std::nullopt);
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    settle(*library);
    // The rows hidden by the filter lost their selection, and it is not put back.
    EXPECT_TRUE(selectedTracks().empty());
    library->selectTracks({other});
    settle(*library);
    changed(1);
    EXPECT_EQ(selectedTracks(), std::set<std::int64_t>{other});
}

// The positions of the smart playlist's own table are rebuilt before the rows shown are: a click in between
// stores the tracks the user sees there.
TEST_F(SmartPlaylistTableTest, RowsClickedWhileARebuildIsPendingStoreTheTracksShown) {
    showSmart();
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    const std::vector<std::int64_t> shown = shownTracks();
    {
        QueueGate busy(*smartTable->snapshotQueue());
        clickHeader("title");
        library->dispatchGroup()->wait();
        click(0);
        click(2, Qt::ControlModifier);
        ASSERT_TRUE(smartTable->tryToPerform("createPlaylistWithSelection:", nullptr));
        EXPECT_EQ(selectionTable(), (std::vector<std::int64_t>{shown[0], shown[2]}));
    }
    ASSERT_TRUE(waitForSmartRows(entries(1, "t.title")));
    const auto playlist = [&] {
        return sync([&](vantordb::Database &db) {
            return db
                .prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = (SELECT id FROM playlist WHERE "
                         "title = 'Playlist') ORDER BY position;")
                ->column<std::int64_t>(0);
        });
    };
    ASSERT_TRUE(
        dispatch::runMainQueueUntil([&] { return !playlist().empty(); }, dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(playlist(), (std::vector<std::int64_t>{shown[0], shown[2]}));
}

// The editor edits the tracks that the read found selected and steps through the smart playlist from the
// lowest selected row; a clicked row outside the selection is edited alone.
TEST_F(SmartPlaylistTableTest, TheEditorEditsTheTracksReadAndStepsThroughTheSmartPlaylist) {
    showSmart();
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    const std::vector<std::int64_t> rows = shownTracks();
    for (const IndexSet &selection : {IndexSet{}, IndexSet{1}, IndexSet{0, 1, 2, 3}}) {
        table().selectRowIndexes(selection, false);
        EXPECT_EQ(validate("editMetadata:").title, "Edit Track…");
        EXPECT_EQ(validate("editMetadata:").enabled, !selection.empty());
    }
    table().selectRowIndexes({1, 2, 3}, false);
    {
        // The collection's queue is still reading when the user selects another row.
        QueueGate busy(*collection->databaseQueue()->queue());
        ASSERT_TRUE(smartTable->tryToPerform("editMetadata:", nullptr));
        table().selectRowIndexes({0}, false);
        settle(*library);
    }
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return RecordingEditor::opened().size() == 1; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    const RecordingEditor &several = *RecordingEditor::opened().back();
    std::vector<std::int64_t> expected = {rows[1], rows[2], rows[3]};
    std::ranges::sort(expected);
    EXPECT_EQ(sync([&](vantordb::Database &db) {
                  return db
                      .prepare("SELECT id FROM track WHERE id IN (" + several.trackIDsSQLFragment() + ") ORDER BY id;")
                      ->column<std::int64_t>(0);
              }),
              expected);
    ASSERT_NE(several.trackSource(), nullptr);
    EXPECT_EQ(several.trackSource()->startingItem()->track, rows[1]);

    rightClick(cellPoint(3));
    ASSERT_TRUE(smartTable->tryToPerform("editTrackMetadataContextualAction:", nullptr));
    closeMenu();
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return RecordingEditor::opened().size() == 2; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    const RecordingEditor &clicked = *RecordingEditor::opened().back();
    EXPECT_EQ(clicked.trackIDsSQLFragment(), std::to_string(rows[3]));
    EXPECT_NE(std::dynamic_pointer_cast<LXSingleTrackTrackSource>(clicked.trackSource()), nullptr);

    // Without a smart playlist nothing opens.
    smartTable->setRepresentedObject(foundation::Value());
    ASSERT_TRUE(waitForSmartRows({}));
    ASSERT_TRUE(smartTable->tryToPerform("editMetadata:", nullptr));
    settle(*library);
    EXPECT_EQ(RecordingEditor::opened().size(), 2u);
}

TEST_F(SmartPlaylistTableTest, PlayCommandsPlayTheSmartPlaylistFromTheSelection) {
    showSmart();
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    const std::vector<std::int64_t> rows = shownTracks();
    struct Case {
        const char *action;
        IndexSet selection;
        std::int64_t first;
    };
    for (const Case &play : {Case{"playDefault:", {2}, rows[2]}, Case{"playDefault:", {1, 3}, rows[0]},
                             Case{"playSelection:", {1, 3}, rows[1]}}) {
        table().selectRowIndexes(play.selection, false);
        ASSERT_TRUE(smartTable->tryToPerform(play.action, nullptr));
        ASSERT_TRUE(waitUntilPlaying(item(play.first))) << play.action;
        ASSERT_TRUE(controller->playSequenceOrigin().has_value());
        EXPECT_EQ(controller->playSequenceOrigin()->kind, LXPlaySequenceOrigin::Kind::smartPlaylist);
        EXPECT_EQ(controller->playSequenceOrigin()->id, 1);
    }
}

TEST_F(SmartPlaylistTableTest, SortItemsFollowTheSmartPlaylistOrderAndThePlaylistOrderShowsNoIndicator) {
    showSmart();
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    EXPECT_FALSE(validate("delete:").enabled);
    EXPECT_FALSE(smartTable->respondsToSelector("delete:"));

    ASSERT_TRUE(smartTable->tryToPerform("sortTracksByTitle:", nullptr));
    ASSERT_TRUE(waitForSmartRows(entries(1, "t.title")));
    Validated playlistOrder = validate("sortTracksByPlaylistOrder:");
    EXPECT_FALSE(playlistOrder.hidden);
    EXPECT_TRUE(playlistOrder.enabled);
    EXPECT_EQ(playlistOrder.state, ControlStateValue::off);

    ASSERT_TRUE(smartTable->tryToPerform("sortTracksByPlaylistOrder:", nullptr));
    EXPECT_EQ(library->smartPlaylistTrackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::smartPlaylist, true}));
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    playlistOrder = validate("sortTracksByPlaylistOrder:");
    EXPECT_FALSE(playlistOrder.enabled);
    EXPECT_EQ(playlistOrder.state, ControlStateValue::on);
    EXPECT_EQ(validate("sortTracksByTitle:").state, ControlStateValue::off);
    EXPECT_TRUE(validate("sortTracksByTitle:").enabled);
    EXPECT_FALSE(table().horizontalHeader()->isSortIndicatorShown());

    ASSERT_TRUE(smartTable->tryToPerform("sortTracksDescending:", nullptr));
    EXPECT_EQ(library->smartPlaylistTrackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::smartPlaylist, false}));
    EXPECT_EQ(validate("sortTracksByPlaylistOrder:").state, ControlStateValue::on);
    EXPECT_EQ(validate("sortTracksDescending:").state, ControlStateValue::on);
    ASSERT_TRUE(waitForSmartRows(entries(1, "e.id DESC")));

    // A key that names no sort column is the playlist order, and nothing is put back.
    table().setSortDescriptors({appkit::SortDescriptor{"no_such_column", false}});
    EXPECT_EQ(library->smartPlaylistTrackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::smartPlaylist, true}));
    EXPECT_EQ(library->trackSortOrder().sortColumn, LXTrackSortColumn::album);
}

TEST_F(SmartPlaylistTableTest, FilesDroppedOnTheTableAreRefused) {
    showSmart();
    ASSERT_TRUE(waitForSmartRows(entries(1)));
    const std::filesystem::path file = directory.path() / "dropped.wav";
    audio_fixtures::WriteFile(file, audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    const QPoint onRowOne = table().viewport()->mapFrom(window, cellPoint(1));
    QDragEnterEvent enter(onRowOne, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(onRowOne, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    settle(*library);
    EXPECT_EQ(
        sync([](vantordb::Database &db) { return db.prepare("SELECT count(*) FROM track;")->column<std::int64_t>(0); }),
        std::vector<std::int64_t>{9});
}

} // namespace
} // namespace track_table_tests
