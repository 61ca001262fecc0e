/*
 * Drives the playlist detail view controller in a real window over the playback fixture's library
 * and player, and checks its table, commands, removal alerts and drag and drop. SetUp installs an
 * importer factory, clears the removal-alert preference and the queued test answers, and makes the
 * metadata editor a RecordingEditor. It then builds the detail from the registry, gives it the
 * library and a context menu. Helpers write playlists straight to the database, show one and wait
 * until the table matches, and read back order, positions and tracks. QueueGate holds a queue so a
 * test can act while background work waits, and settleAll drains the library, the collection and
 * the main queue.
 */
#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/artists-playlists/LXPlaylistEntryOrdering.h"
#include "ui/editors/LXEditorInterfaces.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "import/LXImporter.h"
#include "library/LXLibraryNames.h"
#include "library/LXSinglePlaylistLibrary.h"
#include "library/sources/LXTrackSource.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Entries = std::vector<std::int64_t>;

// The editor as the browser's tests register it: it records what it was handed and is never shown.
class RecordingEditor : public LXTrackMetadataEditorViewController {
public:
    // Every editor the registry makes is appended here. It is static so the registry's lambda can
    // reach it without captures, and it is cleared in SetUp and TearDown so its count belongs to
    // one test.
    static inline std::vector<std::shared_ptr<RecordingEditor>> made;
};

// Holds a queue until opened (at the latest when it goes): the work queued meanwhile waits behind it. The
// waiting block shares the state, so it may wake after the gate has gone.
class QueueGate {
public:
    // Queues a block that blocks the queue's thread until the gate opens. The block holds its own
    // shared pointer to the state, so it stays valid even after the gate is destroyed. Its
    // completion does nothing.
    explicit QueueGate(vantordb::DatabaseQueue &queue) {
        queue.async(
            nullptr, dispatch::DispatchQoS::default_, [state = state_](vantordb::Database &) { state->wait(); },
            [](const foundation::Result<void> &) {});
    }
    // The same gate for a dispatch queue, such as the detail's own queue.
    explicit QueueGate(dispatch::DispatchQueue &queue) {
        queue.async([state = state_] { state->wait(); });
    }
    // Opening on destruction means that leaving the scope, including through a failed ASSERT,
    // always releases the queue.
    ~QueueGate() { open(); }
    void open() { state_->open(); }

private:
    struct State {
        // The predicate covers spurious wake-ups and an open that came before the wait.
        void wait() {
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return isOpen; });
        }
        void open() {
            std::lock_guard guard(mutex);
            // The flag is set under the mutex before notifying, so a waiter cannot check it and
            // then miss the wake-up.
            isOpen = true;
            opened.notify_all();
        }
        std::mutex mutex;
        std::condition_variable opened;
        bool isOpen = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The playlist detail of a window over the sources' library (tracks with short WAVE files, the real player
// on the virtual device), in a window of its own.
class PlaylistDetailTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        // Files dropped from outside go to the collection's importer, made when the collection opens.
        LXCollection::setImporterFactory(
            [](const std::shared_ptr<LXCollection> &collection) { return LXImporter::create(collection); });
        ControllerTest::SetUp();
        // If the base fixture failed fatally, nothing below has a library to work with.
        if (HasFatalFailure())
            return;
        appkit::TestAnswers::reset();
        // Removing the preference means every test starts with removal alerts shown.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey("Suppress Playlist Item Removal Alerts");
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerEditorInterfaces(registry);
        registerArtistPlaylistInterfaces(registry);
        // Registered after registerEditorInterfaces so this name makes a RecordingEditor, which
        // records itself and is never shown.
        registry.registerClass(LXTrackMetadataEditorViewController::interfaceName, [] {
            auto editor = std::make_shared<RecordingEditor>();
            RecordingEditor::made.push_back(editor);
            return editor;
        });
        RecordingEditor::made.clear();
        detail = registry.instantiate<LXPlaylistDetailViewController>("LXPlaylistDetailViewController");
        ASSERT_NE(detail, nullptr);
        // The library is set before the window shows the detail.
        detail->setLibrary(library);
        window = new appkit::Window;
        window->setContentViewController(detail);
        window->resize(700, 320);
        ASSERT_TRUE(test_support::activate(window));
        menu = appkit::Menu::make();
        // Each item is titled with its own action string, so contextual() can find an item by
        // action name.
        for (const char *action : {"deleteTrackContextualAction:", "showTrackInFinderContextualAction:",
                                   "editTrackMetadataContextualAction:", "playTrackContextualAction:"})
            menu->addItemWithTitle(action, action);
        table().setMenu(menu);
    }

    void TearDown() override {
        appkit::Workspace::shared().setSelectFileHandler(nullptr);
        if (window != nullptr) {
            window->close();
            delete window;
        }
        detail.reset();
        RecordingEditor::made.clear();
        test_support::runUntilIdle();
        appkit::TestAnswers::reset();
        ControllerTest::TearDown();
        LXCollection::setImporterFactory(nullptr);
    }

    LXTrackTableView &table() const { return *detail->trackTableView(); }
    // The snapshot's item identifiers are entry ids in the order the table shows them.
    Entries shown() const { return detail->dataSource()->snapshot().itemIdentifiers(); }

    // A playlist of the tracks at the positions given, its entries in the order given.
    std::pair<std::int64_t, Entries> makePlaylist(const std::string &title,
                                                  const std::vector<std::pair<std::int64_t, std::int64_t>> &entries) {
        // Every row goes in within one write. The pairs are (track, position), and the returned
        // entry ids follow the order of the pairs, not the order of the positions.
        std::int64_t playlist = 0;
        Entries ids;
        write([&](vantordb::Database &db) {
            db.prepare("INSERT INTO playlist (title) VALUES (?1);")->bind(title, 1).execute();
            playlist = *db.lastInsertRowid();
            for (const auto &[track, position] : entries) {
                db.prepare("INSERT INTO playlist_entry (playlist_id, track_id, position) VALUES (?1, ?2, ?3);")
                    ->bind(playlist, 1)
                    .bind(track, 2)
                    .bind(position, 3)
                    .execute();
                ids.push_back(*db.lastInsertRowid());
            }
        });
        return {playlist, ids};
    }

    // Shows the playlist and waits until the table shows the entries.
    void show(std::int64_t playlist, const Entries &expected) {
        detail->setRepresentedObject(foundation::Value(playlist));
        // runUntil gives up after its limit; the table's last contents are then printed with the
        // failure.
        ASSERT_TRUE(test_support::runUntil([&] { return shown() == expected; })) << testing::PrintToString(shown());
    }

    // The playlist's entries by position then id, and their positions.
    Entries order(std::int64_t playlist) {
        // Sorted by position and then id, the same order the table uses.
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT id FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position, id;")
                ->bind(playlist, 1)
                .column<std::int64_t>(0);
        });
    }
    Entries positions(std::int64_t playlist) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT position FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position, id;")
                ->bind(playlist, 1)
                .column<std::int64_t>(0);
        });
    }
    Entries tracksOf(const Entries &entries) {
        Entries tracks;
        sync([&](vantordb::Database &db) {
            // One lookup per entry; the result lines up with the input, so duplicate entries give
            // duplicate tracks.
            for (std::int64_t entry : entries)
                tracks.push_back(db.prepare("SELECT track_id FROM playlist_entry WHERE id = ?1;")
                                     ->bind(entry, 1)
                                     .front<std::int64_t>());
        });
        return tracks;
    }
    bool trackExists(std::int64_t track) {
        return sync([&](vantordb::Database &db) {
            // The count is 0 once the track is deleted and 1 while it exists.
            return db.prepare("SELECT count(*) FROM track WHERE id = ?1;")->bind(track, 1).front<std::int64_t>() == 1;
        });
    }

    // The titles the first rows show once painted.
    std::vector<std::string> titles(int rows) {
        // Grabbing the viewport paints it, so the cells exist; passing true to viewAtColumn makes
        // a cell that is missing.
        const int title = table().columnWithIdentifier(LXTitleTrackTableColumn);
        table().viewport()->grab();
        std::vector<std::string> texts;
        for (int row = 0; row < rows; ++row)
            texts.push_back(table().viewAtColumn(title, row, true)->textField()->stringValue);
        return texts;
    }

    // The pasteboard items of a drag of the rows, as the table writes them.
    std::vector<appkit::PasteboardItem> dragItems(const appkit::IndexSet &rows) {
        // The press only supplies the event that starts the drag; the rows passed in decide what
        // is dragged.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(cellPoint(0)), QPointF(cellPoint(0)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        const auto session = table().draggingSessionForRows(rows, appkit::Event::fromMouseEvent(press, window));
        std::vector<appkit::PasteboardItem> items;
        // If no session starts the list stays empty, and callers catch that through its size.
        if (session != nullptr) {
            for (const appkit::DraggingItem &item : session->items())
                items.push_back(item.item);
        }
        return items;
    }

    QPoint cellPoint(int row) const {
        const QRect rect = table().rectOfRow(row);
        // Mapped to window coordinates because the QTest events below are sent to the window
        // handle.
        return table().viewport()->mapTo(window, rect.center());
    }
    QWindow *handle() const { return window->windowHandle(); }

    void select(const appkit::IndexSet &rows) { table().selectRowIndexes(rows, false); }

    // Right-clicks the row and chooses the menu's item for the action, as a person would.
    void contextual(int row, const std::string &action) {
        // The right press opens the menu and sets the clicked row, and both are checked before the
        // menu is hidden and the item's action fired directly.
        QTest::mousePress(handle(), Qt::RightButton, {}, cellPoint(row));
        ASSERT_TRUE(menu->qmenu()->isVisible());
        ASSERT_EQ(table().clickedRow(), row);
        menu->qmenu()->hide();
        menu->itemWithTitle(action)->qaction()->trigger();
        QTest::mouseRelease(handle(), Qt::RightButton, {}, cellPoint(row));
        ASSERT_TRUE(test_support::activate(window));
    }

    // Waits until the window library's and the collection's queues, and then the main queue, are idle.
    void settleAll() {
        // Three rounds, because work finishing on one queue can queue more work on another or on
        // the main queue.
        for (int round = 0; round < 3; ++round) {
            settle(*library);
            drainCollection();
            test_support::runUntilIdle();
        }
    }

    // Replaced by a subclass in the announcement-thread test.
    std::shared_ptr<LXPlaylistDetailViewController> detail;
    appkit::Window *window = nullptr;
    std::shared_ptr<appkit::Menu> menu;
};

// The table.

TEST_F(PlaylistDetailTest, RowsAreTheEntriesByPositionEachWithItsOwnIdentity) {
    // Before any playlist is shown, the snapshot has no section at all.
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(detail->dataSource()->snapshot().numberOfSections(), 0);
    // Playlist 1 holds a1 twice.
    show(1, {e2, e3, e4, e1});
    // Rows 0 and 2 both show a1's title but are separate entries, e2 and e4.
    const std::vector<std::string> expected{"Two", "Bravo", "Two", "Echo"};
    ASSERT_TRUE(test_support::runUntil([&] { return titles(4) == expected; })) << testing::PrintToString(titles(4));

    // The same playlist again changes nothing; none empties the table.
    detail->setRepresentedObject(foundation::Value(std::int64_t{1}));
    test_support::runUntilIdle();
    EXPECT_EQ(shown(), (Entries{e2, e3, e4, e1}));
    detail->setRepresentedObject(foundation::Value());
    ASSERT_TRUE(test_support::runUntil([&] { return detail->dataSource()->snapshot().numberOfSections() == 0; }));
    EXPECT_EQ(detail->playlistLibrary(), nullptr);
}

TEST_F(PlaylistDetailTest, AChangedEntryOrTrackReloadsKeepingTheSelectedEntries) {
    show(1, {e2, e3, e4, e1});
    // Selects row 3, entry e1. Giving it position -1 moves it to the top, and the selection
    // follows the entry to row 0.
    select({3});
    // c2 moves to the top; its row follows it and stays selected.
    write([&](vantordb::Database &db) {
        db.execute("UPDATE playlist_entry SET position = -1 WHERE id = " + std::to_string(e1) + ";");
    });
    ASSERT_TRUE(test_support::runUntil([&] { return shown() == Entries{e1, e2, e3, e4}; }));
    ASSERT_TRUE(test_support::runUntil([&] { return table().selectedRowIndexes() == appkit::IndexSet{0}; }));
    // A new title of a1 reaches both of its rows.
    write([&](vantordb::Database &db) {
        // After the move, rows 1 and 3 hold a1's two entries, e2 and e4.
        db.execute("UPDATE track SET title = 'Deux' WHERE id = " + std::to_string(a1) + ";");
    });
    // Drawn again without being asked: the cells of both rows show it once the re-read rows arrive.
    const int title = table().columnWithIdentifier(LXTitleTrackTableColumn);
    ASSERT_TRUE(test_support::runUntil([&] {
        for (const int row : {1, 3}) {
            // False means the cell is only looked up, never made, so the test forces no redraw
            // itself.
            const auto cell = table().viewAtColumn(title, row, false);
            if (cell == nullptr || cell->textField()->stringValue != "Deux")
                return false;
        }
        return true;
    }));
}

TEST_F(PlaylistDetailTest, TheTableDrawsItsEntriesInBothAppearances) {
    show(1, {e2, e3, e4, e1});
    select({1});
    // a1 plays from its second entry: only that row shows the symbol.
    controller->playPlaylist(1, e4);
    ASSERT_TRUE(waitUntilPlaying(entryItem(a1, e4)));
    const int playing = table().columnWithIdentifier(LXIsPlayingTrackTableColumn);
    // The player tells of the new item from its event thread, which the device's cycles drive.
    ASSERT_TRUE(test_support::runUntil([&] {
        // Runs one device cycle whenever the player is ready to render, so the player moves on and
        // posts from its event thread.
        if (playback_tests::readyToRender(*player, [] { return true; }))
            device.device->runCycles(1);
        table().viewport()->grab();
        const appkit::CellImageView *symbol = table().viewAtColumn(playing, 2, true)->imageView();
        return symbol != nullptr && !symbol->hidden && !symbol->image.isNull();
    }));
    for (int row : {0, 1, 3}) {
        const appkit::CellImageView *symbol = table().viewAtColumn(playing, row, true)->imageView();
        EXPECT_TRUE(symbol == nullptr || symbol->hidden) << row;
    }
    test_support::runUntilIdle();
    // The appearance is set back to aqua before any check, so a failure cannot leave the dark
    // appearance for later tests.
    const QImage light = window->grab().toImage();
    appkit::Application::shared().setAppearance(appkit::Appearance::darkAqua());
    test_support::runUntilIdle();
    const QImage dark = window->grab().toImage();
    appkit::Application::shared().setAppearance(appkit::Appearance::aqua());
    test_support::saveTestArtefact(light, "playlist-detail-light");
    test_support::saveTestArtefact(dark, "playlist-detail-dark");
    // The two grabs must differ, which shows the window is drawn differently in the dark
    // appearance.
    EXPECT_NE(light, dark);
}

TEST_F(PlaylistDetailTest, PaintingDrawsWhatIsCachedAndTheOtherRowsWhenTheyArrive) {
    show(1, {e2, e3, e4, e1});
    const std::vector<std::string> expected{"Two", "Bravo", "Two", "Echo"};
    ASSERT_TRUE(test_support::runUntil([&] { return titles(4) == expected; }));
    // With the cache emptied and the table reloaded, every row must be read again from the
    // library.
    detail->cache()->removeAll();
    table().reloadData();
    {
        // While the gate holds the library's queue, no row can be read.
        QueueGate gate(*library->databaseQueue());
        // A paint that waited on the held queue would never end: past a generous while the gate is opened
        // from here, and the test fails instead of hanging.
        std::mutex mutex;
        std::condition_variable painted;
        bool done = false;
        bool forced = false;
        // Waits up to 30 seconds for the paint; if it has not ended, the watchdog opens the gate
        // so the paint can finish and flags the failure.
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!painted.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
                forced = true;
                gate.open();
            }
        });
        // Painting with the queue held must return at once and draw uncached rows blank, so four
        // empty titles are expected.
        const std::vector<std::string> whilePainted = titles(4);
        {
            std::lock_guard guard(mutex);
            done = true;
        }
        painted.notify_all();
        watchdog.join();
        ASSERT_FALSE(forced) << "the paint waited on the library's queue";
        EXPECT_EQ(whilePainted, std::vector<std::string>(4));
    }
    // The gate opened when its scope ended, so the rows now arrive and are drawn.
    ASSERT_TRUE(test_support::runUntil([&] { return titles(4) == expected; })) << testing::PrintToString(titles(4));
}

TEST_F(PlaylistDetailTest, NowPlayingMovingRedrawsOnlyTheAffectedCellsOfBothRows) {
    show(1, {e2, e3, e4, e1});
    // Shows the play count column and tells the detail, so that column is configured as well.
    appkit::TableColumn *plays = table().tableColumnWithIdentifier(LXPlayCountTrackTableColumn);
    plays->setHidden(false);
    detail->tableColumnVisibilityChanged(table(), *plays);
    ASSERT_TRUE(test_support::runUntil([&] { return titles(4)[3] == "Echo"; }));
    // Settling first keeps pending reloads from reconfiguring cells during the check below.
    settleAll();
    // Every text cell shown is marked: a cell configured again loses its mark.
    const auto textCells = [&] {
        std::vector<std::pair<int, int>> cells;
        table().viewport()->grab();
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < static_cast<int>(table().tableColumns().size()); ++column) {
                appkit::TableCellView *cell = table().viewAtColumn(column, row, false);
                if (!table().tableColumns()[static_cast<std::size_t>(column)]->isHidden() && cell != nullptr &&
                    cell->textField() != nullptr)
                    cells.emplace_back(row, column);
            }
        }
        return cells;
    };
    const auto marked = [&] {
        std::vector<std::pair<int, int>> cells = textCells();
        std::erase_if(cells, [&](const std::pair<int, int> &cell) {
            return table().viewAtColumn(cell.second, cell.first, false)->textField()->stringValue != "mark";
        });
        return cells;
    };
    // Every cell is marked, so any cell configured again afterwards loses its mark.
    const std::vector<std::pair<int, int>> all = textCells();
    for (const auto &[row, column] : all)
        table().viewAtColumn(column, row, false)->textField()->stringValue = "mark";
    const int playsColumn = table().columnWithIdentifier(LXPlayCountTrackTableColumn);
    // The play count cell of row 0 must exist, or the check below would pass without meaning
    // anything.
    ASSERT_NE(std::ranges::find(all, std::make_pair(0, playsColumn)), all.end());

    // From row 0 to row 2, past row 1; row 3 plays the same track as row 0.
    player->postNotification(
        LXPlayerNowPlayingChanged(),
        {{LXNowPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(entryItem(a1, e4)))},
         {LXPreviouslyPlayingKey(),
          foundation::Value::object(std::make_shared<const LXPlayableItem>(entryItem(a1, e2)))}});
    std::vector<std::pair<int, int>> kept = all;
    std::erase(kept, std::make_pair(0, playsColumn));
    std::erase(kept, std::make_pair(2, playsColumn));
    // Waits until at least the expected cells have lost their marks, then settles and compares
    // exactly, so any extra redraw fails the test.
    ASSERT_TRUE(test_support::runUntil([&] { return marked().size() <= kept.size(); }));
    settleAll();
    EXPECT_EQ(marked(), kept);
}

// Records on which threads the player's announcements are handled.
class AnnouncementThreads : public LXPlaylistDetailViewController {
public:
    // Records whether each call arrives on the thread that built the controller, the test's main
    // thread.
    void nowPlayingDidChange(const foundation::Notification &notification) override {
        {
            const std::lock_guard guard(mutex_);
            onMain_.push_back(std::this_thread::get_id() == mainThread_);
        }
        LXPlaylistDetailViewController::nowPlayingDidChange(notification);
    }
    std::vector<bool> handledOnMain() {
        const std::lock_guard guard(mutex_);
        return onMain_;
    }

private:
    const std::thread::id mainThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<bool> onMain_;
};

// The player posts on its event thread: a handler holding the controller there could be the last to hold it,
// and destroy it and its table off the main thread. The handlers run on the main queue.
TEST_F(PlaylistDetailTest, ThePlayersAnnouncementsAreHandledOnTheMainThread) {
    window->close();
    delete window;
    // Replaces the fixture's detail and window with a recording subclass, set up the same way
    // SetUp does.
    const auto recording = std::make_shared<AnnouncementThreads>();
    detail = recording;
    detail->setLibrary(library);
    window = new appkit::Window;
    window->setContentViewController(detail);
    window->resize(700, 320);
    ASSERT_TRUE(test_support::activate(window));
    const auto [playlist, entries] = makePlaylist("Threads", {{a1, 1}, {a2, 2}});
    show(playlist, entries);
    // Posts from a new thread and joins it, so the handler can run on the main thread only if the
    // post is handed on to it.
    std::thread([&, entry = entries[1]] {
        player->postNotification(LXPlayerNowPlayingChanged(),
                                 {{LXNowPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(
                                                          entryItem(a2, entry)))}});
    }).join();
    ASSERT_TRUE(test_support::runUntil([&] { return !recording->handledOnMain().empty(); }));
    EXPECT_EQ(recording->handledOnMain(), std::vector<bool>{true});
}

// Commands.

TEST_F(PlaylistDetailTest, ValidationTitlesAndEnablesTheCommands) {
    // Validates a new menu item and returns whether it is enabled together with its title
    // afterwards, because validation may set the title.
    const auto validate = [&](const std::string &action) {
        std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Item", action);
        const bool enabled = detail->validateMenuItem(*item);
        return std::make_pair(enabled, item->title());
    };
    // With no playlist shown, Play Track is disabled; once one is shown it is enabled even with no
    // selection.
    EXPECT_EQ(validate("playDefault:"), std::make_pair(false, std::string("Play Track")));
    show(1, {e2, e3, e4, e1});
    EXPECT_EQ(validate("playDefault:"), std::make_pair(true, std::string("Play Track")));
    EXPECT_EQ(validate("editMetadata:"), std::make_pair(false, std::string("Edit Track…")));
    // With no selection, the commands that need selected rows are disabled, while reloading
    // metadata from the context menu is still enabled.
    for (const char *action : {"delete:", "reloadMetadata:", "playSelection:", "createPlaylistWithSelection:",
                               "addSelectionToPlaylist:", "playTrackContextualAction:", "deleteTrackContextualAction:"})
        EXPECT_FALSE(validate(action).first) << action;
    EXPECT_TRUE(validate("reloadTrackMetadataContextualAction:").first);
    select({1, 2});
    for (const char *action : {"delete:", "reloadMetadata:", "editMetadata:", "playSelection:",
                               "createPlaylistWithSelection:", "addSelectionToPlaylist:"})
        EXPECT_TRUE(validate(action).first) << action;
    // Nothing is playing yet, so there is nothing to select.
    EXPECT_FALSE(validate("selectNowPlaying:").first);
}

TEST_F(PlaylistDetailTest, PlayingStartsWhereTheSelectionSays) {
    show(1, {e2, e3, e4, e1});
    // Each case gives the rows, the command and the entry playback should start from; a case with
    // no start only checks the origin.
    struct Case {
        appkit::IndexSet rows;
        const char *action;
        std::optional<std::int64_t> start;
    };
    // One selected row starts from that row's entry, e4. playSelection starts from the first
    // selected row's entry, e3.
    for (const Case &c : std::vector<Case>{{{}, "playDefault:", std::nullopt},
                                           {{2}, "playDefault:", e4},
                                           {{1, 2}, "playDefault:", std::nullopt},
                                           {{1, 2}, "playSelection:", e3}}) {
        SCOPED_TRACE(std::string(c.action) + " with " + testing::PrintToString(c.rows));
        select(c.rows);
        detail->tryToPerform(c.action, nullptr);
        const std::optional<LXPlaySequenceOrigin> origin = controller->playSequenceOrigin();
        ASSERT_TRUE(origin.has_value());
        EXPECT_EQ(origin->kind, LXPlaySequenceOrigin::Kind::playlist);
        EXPECT_EQ(origin->id, 1);
        if (c.start) {
            // The track is looked up from the entry so the playing item can be compared as track
            // and entry.
            ASSERT_TRUE(waitUntilPlaying(entryItem(tracksOf({*c.start})[0], *c.start)));
        }
    }
    // The now-playing entry: only its row is marked, and selecting it selects that row.
    ASSERT_TRUE(waitUntilPlaying(entryItem(b1, e3)));
    select({});
    std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Item", "selectNowPlaying:");
    EXPECT_TRUE(detail->validateMenuItem(*item));
    detail->tryToPerform("selectNowPlaying:", nullptr);
    EXPECT_EQ(table().selectedRowIndexes(), appkit::IndexSet{1});
}

TEST_F(PlaylistDetailTest, TheSelectionIsMirroredFromTheRowsShown) {
    show(1, {e2, e3, e4, e1});
    // Reads the library's mirrored entry selection on its database queue along with its selected
    // tracks, both sorted because only membership matters.
    const auto mirrored = [&] {
        settle(*library);
        Entries entries;
        library->databaseQueue()->sync(
            [&](vantordb::Database &db) { detail->playlistLibrary()->selectedPlaylistEntries(entries, db); });
        std::sort(entries.begin(), entries.end());
        Entries tracks = library->selectedTracks();
        std::sort(tracks.begin(), tracks.end());
        return std::make_pair(entries, tracks);
    };
    select({0, 3});
    Entries entries{e2, e1};
    std::sort(entries.begin(), entries.end());
    // Rows 0 and 3 are e2 and e1, whose tracks are a1 and c2.
    EXPECT_EQ(mirrored(), std::make_pair(entries, Entries{std::min(a1, c2), std::max(a1, c2)}));

    // The playlist's order changes and the library has rebuilt its entry table, but the table has not shown
    // the new order yet: a click selects what the row shows.
    QueueGate gate(*detail->queue());
    write([&](vantordb::Database &db) {
        db.execute("UPDATE playlist_entry SET position = -1 WHERE id = " + std::to_string(e1) + ";");
    });
    ASSERT_TRUE(playback_tests::eventually([&] {
        return library->databaseQueue()->sync([&](vantordb::Database &db) {
            return detail->playlistLibrary()->playlistEntries(db);
        }) == Entries{e1, e2, e3, e4};
    }));
    EXPECT_EQ(shown(), (Entries{e2, e3, e4, e1}));
    // Row 1 still shows e3, so the click selects e3 and b1, not e2, which sits at row 1 in the
    // library's new order.
    select({1});
    EXPECT_EQ(mirrored(), std::make_pair(Entries{e3}, Entries{b1}));
    gate.open();
    ASSERT_TRUE(test_support::runUntil([&] { return shown() == Entries{e1, e2, e3, e4}; }));
}

TEST_F(PlaylistDetailTest, AContextualDeleteRightAfterAClickRemovesExactlyTheClickedRowsTracks) {
    const auto [playlist, entries] = makePlaylist("Mix", {{a2, 1}, {a3, 2}, {a4, 3}, {g1, 4}});
    show(playlist, entries);
    select({3});
    settle(*library);
    {
        // The selection writes of the click wait on the library's queue while the command is given.
        QueueGate gate(*library->databaseQueue());
        select({0, 1});
        contextual(1, "deleteTrackContextualAction:");
        drainCollection();
    }
    settleAll();
    // Rows 0 and 1 were a2 and a3; g1 was only the earlier selection, row 3.
    EXPECT_FALSE(trackExists(a2));
    EXPECT_FALSE(trackExists(a3));
    EXPECT_TRUE(trackExists(a4));
    EXPECT_TRUE(trackExists(g1)) << "a track of a row no longer selected was deleted";
}

// The rows shown are g1, a4, a3 and a2, and only a2 is selected in the library.
TEST_F(PlaylistDetailTest, NewAndAppendedEntriesAreTheTracksOfTheRowsSelectedLast) {
    // Entries made a2, a3, a4, g1; shown by position g1, a4, a3, a2.
    const auto [playlist, entries] = makePlaylist("Mix", {{a2, 4}, {a3, 3}, {a4, 2}, {g1, 1}});
    show(playlist, {entries[3], entries[2], entries[1], entries[0]});
    select({3});
    settle(*library);
    const auto playlistTracks = [&](std::int64_t id) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position, id;")
                ->bind(id, 1)
                .column<std::int64_t>(0);
        });
    };
    {
        QueueGate gate(*library->databaseQueue());
        // With the library's queue held, rows 0 and 2, g1 and a3, are selected, and both commands
        // are given before the library has taken in the click.
        select({0, 2});
        detail->tryToPerform("createPlaylistWithSelection:", nullptr);
        std::shared_ptr<appkit::MenuItem> target = appkit::MenuItem::make("Mix", "addSelectionToPlaylist:");
        target->setRepresentedObject(foundation::Value(playlist));
        detail->tryToPerform("addSelectionToPlaylist:", target.get());
        drainCollection();
    }
    settleAll();
    // The new playlist is the one with the highest id.
    const std::int64_t created =
        sync([](vantordb::Database &db) { return db.prepare("SELECT max(id) FROM playlist;")->front<std::int64_t>(); });
    ASSERT_NE(created, playlist);
    // In the order the entries were made, not the order shown.
    EXPECT_EQ(playlistTracks(created), (Entries{a3, g1}));
    // The two tracks are appended after the existing entries, again in the order their entries
    // were made.
    EXPECT_EQ(playlistTracks(playlist), (Entries{g1, a4, a3, a2, a3, g1}));
}

TEST_F(PlaylistDetailTest, AContextualCommandOnAnUnselectedRowActsOnThatRowAlone) {
    const auto [playlist, entries] = makePlaylist("Mix", {{a2, 1}, {a3, 2}, {a4, 3}});
    show(playlist, entries);
    select({0});
    // Row 0 is selected but row 2 is right-clicked: only a4, row 2's track, is deleted, and the
    // selection stays on row 0.
    contextual(2, "deleteTrackContextualAction:");
    settleAll();
    EXPECT_TRUE(trackExists(a2));
    EXPECT_FALSE(trackExists(a4));
    EXPECT_EQ(table().selectedRowIndexes(), appkit::IndexSet{0});
}

TEST_F(PlaylistDetailTest, TheFileIsRevealedFromTheMainThread) {
    show(1, {e2, e3, e4, e1});
    std::optional<std::thread::id> thread;
    std::optional<foundation::URL> revealed;
    // The handler records the calling thread and the URL, and returns true in place of a real
    // reveal.
    appkit::Workspace::shared().setSelectFileHandler([&](const foundation::URL &url) {
        thread = std::this_thread::get_id();
        revealed = url;
        return true;
    });
    contextual(1, "showTrackInFinderContextualAction:");
    ASSERT_TRUE(test_support::runUntil([&] { return revealed.has_value(); }));
    EXPECT_EQ(*thread, std::this_thread::get_id());
    // Row 1 is b1, whose file the fixture names after its track id.
    EXPECT_EQ(revealed->path(), (directory.path() / ("track" + std::to_string(b1) + ".wav")).string());
}

TEST_F(PlaylistDetailTest, TheEditorGetsTheTracksOfTheEntriesSelectedWhenAsked) {
    const auto [playlist, entries] = makePlaylist("Mix", {{a2, 1}, {a3, 2}, {a2, 3}, {g1, 4}});
    show(playlist, entries);
    // Rows 1 and 2 are a3 and a2; the editor is asked for right after this, and the selection
    // changes before it appears.
    select({1, 2});
    detail->tryToPerform("editMetadata:", nullptr);
    // A selection made before the editor opens does not change what the command edits.
    select({3});
    ASSERT_TRUE(test_support::runUntil([&] { return !RecordingEditor::made.empty(); }));
    settleAll();
    ASSERT_EQ(RecordingEditor::made.size(), 1u);
    const RecordingEditor &editor = *RecordingEditor::made[0];
    // The tracks come in row order, and the source starts at the first selected row's entry.
    EXPECT_EQ(editor.trackIDsSQLFragment(), std::to_string(a3) + "," + std::to_string(a2));
    ASSERT_NE(editor.trackSource(), nullptr);
    EXPECT_EQ(editor.trackSource()->startingItem(), entryItem(a3, entries[1]));
}

// The library's queue busy with a search or a rebuild: Edit Track… returns to the main thread at once, and
// the editor opens on the selected entries' tracks once the queue has done its work.
TEST_F(PlaylistDetailTest, EditTrackNeverHoldsUpTheMainThreadBehindABusyLibrary) {
    const auto [playlist, entries] = makePlaylist("Mix", {{a2, 1}, {a3, 2}, {a4, 3}, {g1, 4}});
    show(playlist, entries);
    select({0, 2, 3});
    // The latch is opened by the test once the main thread is back; a main thread waiting for the queue never
    // gets there, and a generous limit then ends the wait so that the test fails instead of hanging.
    std::promise<void> latch;
    std::promise<bool> openedByTheTest;
    // A block in the library's dispatch group keeps the queue busy until the test opens the latch,
    // waiting 30 seconds at most. It then reports whether the latch was opened in time.
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [opened = latch.get_future().share(), &openedByTheTest](vantordb::Database &) {
            openedByTheTest.set_value(opened.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        },
        [](const foundation::Result<void> &) {});
    // The command must return and the main queue run idle while the library's queue is still busy,
    // so no editor exists yet.
    detail->tryToPerform("editMetadata:", nullptr);
    test_support::runUntilIdle();
    const bool openedWhileBusy = !RecordingEditor::made.empty();
    latch.set_value();
    EXPECT_TRUE(openedByTheTest.get_future().get()) << "the main thread waited for the library's queue";
    EXPECT_FALSE(openedWhileBusy);

    ASSERT_TRUE(test_support::runUntil([&] { return !RecordingEditor::made.empty(); }));
    settleAll();
    ASSERT_EQ(RecordingEditor::made.size(), 1u);
    const RecordingEditor &editor = *RecordingEditor::made[0];
    // Rows 0, 2 and 3 hold a2, a4 and g1; the editor starts at row 0's entry.
    EXPECT_EQ(editor.trackIDsSQLFragment(), std::to_string(a2) + "," + std::to_string(a4) + "," + std::to_string(g1));
    ASSERT_NE(editor.trackSource(), nullptr);
    EXPECT_EQ(editor.trackSource()->startingItem(), entryItem(a2, entries[0]));
}

// Removal.

TEST_F(PlaylistDetailTest, RemovalAsksAndRemovesTheEntriesItAskedAbout) {
    const auto [playlist, entries] = makePlaylist("Mix", {{a2, 1}, {a3, 2}, {a4, 3}});
    show(playlist, entries);
    // Row 1 is a3's entry, entries[1].
    select({1});
    appkit::TestAnswers::setAnswersRequired(false);
    detail->tryToPerform("delete:", nullptr);
    QDialog *sheet = nullptr;
    // The alert is looked for as a visible dialog among the window's children.
    ASSERT_TRUE(test_support::runUntil([&] {
        for (QDialog *dialog : window->findChildren<QDialog *>())
            if (dialog->isVisible())
                sheet = dialog;
        return sheet != nullptr;
    }));
    // While the sheet is up another entry comes first: row 1 now shows a2's entry.
    std::int64_t inserted = 0;
    write([&](vantordb::Database &db) {
        db.prepare("INSERT INTO playlist_entry (playlist_id, track_id, position) VALUES (?1, ?2, 0);")
            ->bind(playlist, 1)
            .bind(b2, 2)
            .execute();
        inserted = *db.lastInsertRowid();
    });
    ASSERT_TRUE(test_support::runUntil([&] { return shown().size() == 4; }));
    // The entry removed is the one the alert asked about, entries[1], and not the new entry now
    // shown at row 1. The track itself stays.
    for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>())
        if (button->text() == "Remove from Playlist")
            button->click();
    settleAll();
    EXPECT_EQ(order(playlist), (Entries{inserted, entries[0], entries[2]}));
    EXPECT_TRUE(trackExists(a3));
    // After the removal nothing is selected, and the preference stays unset because this answer
    // did not ask for it.
    EXPECT_TRUE(library->selectedTracks().empty());
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey("Suppress Playlist Item Removal Alerts"));
}

TEST_F(PlaylistDetailTest, TheAlertsAnswersDecideWhatIsRemovedAndRemembered) {
    const auto [playlist, entries] = makePlaylist("Mix", {{a2, 1}, {a3, 2}, {a4, 3}});
    show(playlist, entries);
    select({0});
    // The second button removes nothing and stores nothing. The first button removes row 0's entry
    // and sets the preference, and after that a delete removes without presenting anything.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertSecondButton, {}, true});
    detail->tryToPerform("delete:", nullptr);
    settleAll();
    EXPECT_EQ(order(playlist), entries);
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey("Suppress Playlist Item Removal Alerts"));
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertFirstButton, {}, true});
    detail->tryToPerform("delete:", nullptr);
    settleAll();
    EXPECT_EQ(order(playlist), (Entries{entries[1], entries[2]}));
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey("Suppress Playlist Item Removal Alerts"));
    ASSERT_TRUE(test_support::runUntil([&] { return shown() == Entries{entries[1], entries[2]}; }));
    // Suppressed: no alert.
    const std::size_t alerts = appkit::TestAnswers::presentations().size();
    select({1});
    detail->tryToPerform("delete:", nullptr);
    settleAll();
    EXPECT_EQ(order(playlist), Entries{entries[1]});
    EXPECT_EQ(appkit::TestAnswers::presentations().size(), alerts);
}

// Drag and drop.

struct DropCase {
    // The positions of the playlist's entries, all on a2, and the row the drop aims at.
    std::vector<std::int64_t> positions;
    int row;
    // The playlist afterwards, as indexes of the old entries and -1 for the new one.
    std::vector<int> expected;
};

TEST_F(PlaylistDetailTest, DroppedTracksLandAboveTheRowAimedAt) {
    // A drop lands above the row aimed at, and a row past the last one appends. Equal positions
    // still follow entry ids, so {2, 2, 2} with row 1 puts the new entry second. Afterwards
    // positions are renumbered from 1.
    for (const DropCase &c : std::vector<DropCase>{{{1, 3, 4, 5}, 2, {0, 1, -1, 2, 3}},
                                                   {{1, 3, 4, 5}, 0, {-1, 0, 1, 2, 3}},
                                                   {{1, 3, 4, 5}, 4, {0, 1, 2, 3, -1}},
                                                   {{0, 1, 2}, 0, {-1, 0, 1, 2}},
                                                   {{0, 1, 2}, 1, {0, -1, 1, 2}},
                                                   {{2, 2, 2}, 1, {0, -1, 1, 2}}}) {
        SCOPED_TRACE(testing::PrintToString(c.positions) + " above row " + std::to_string(c.row));
        std::vector<std::pair<std::int64_t, std::int64_t>> spec;
        for (std::int64_t position : c.positions)
            spec.push_back({a2, position});
        const auto [playlist, entries] =
            makePlaylist("Drop " + testing::PrintToString(c.positions) + std::to_string(c.row), spec);
        show(playlist, entries);
        appkit::PasteboardItem item;
        // Carries g1, and the source is a different table of the application, so the drop inserts
        // a new entry rather than moving one.
        item.setInt64(g1, LXTrackPasteboardType());
        // Tracks from another table of the application.
        appkit::TableView otherTable;
        // The drop is accepted at once; the write happens later, hence settleAll.
        ASSERT_TRUE(detail->dataSource()->acceptDrop(&otherTable, {item}, c.row));
        settleAll();
        const Entries after = order(playlist);
        ASSERT_EQ(after.size(), c.expected.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (c.expected[i] < 0)
                EXPECT_EQ(tracksOf({after[i]}), Entries{g1}) << i;
            else
                EXPECT_EQ(after[i], entries[static_cast<std::size_t>(c.expected[i])]) << i;
        }
        Entries numbered;
        for (std::size_t i = 1; i <= after.size(); ++i)
            numbered.push_back(static_cast<std::int64_t>(i));
        EXPECT_EQ(positions(playlist), numbered);
    }
}

TEST_F(PlaylistDetailTest, ReorderingMovesTheDraggedRowsAsOneBlock) {
    // Rows A B C D E.
    struct Reorder {
        appkit::IndexSet dragged;
        int row;
        std::vector<int> expected;
    };
    // The dragged rows keep their relative order, as {0, 4} above row 2 gives B A E C D. Dropping
    // a single row just above or just below itself changes nothing.
    for (const Reorder &c : std::vector<Reorder>{{{0, 1}, 4, {2, 3, 0, 1, 4}},
                                                 {{3, 4}, 1, {0, 3, 4, 1, 2}},
                                                 {{0, 4}, 2, {1, 0, 4, 2, 3}},
                                                 {{2}, 2, {0, 1, 2, 3, 4}},
                                                 {{2}, 3, {0, 1, 2, 3, 4}},
                                                 {{1, 2}, 5, {0, 3, 4, 1, 2}}}) {
        SCOPED_TRACE(testing::PrintToString(c.dragged) + " above row " + std::to_string(c.row));
        const auto [playlist, entries] =
            makePlaylist("Reorder " + testing::PrintToString(c.dragged) + std::to_string(c.row),
                         {{a1, 10}, {a2, 20}, {a3, 30}, {a4, 40}, {b1, 50}});
        show(playlist, entries);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(cellPoint(0)), QPointF(cellPoint(0)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        const auto session = table().draggingSessionForRows(c.dragged, appkit::Event::fromMouseEvent(press, window));
        ASSERT_NE(session, nullptr);
        std::vector<appkit::PasteboardItem> items;
        for (const appkit::DraggingItem &item : session->items())
            items.push_back(item.item);
        // The pasteboard holds one item per dragged row, the first carrying the track of the first
        // dragged row's entry.
        ASSERT_EQ(items.size(), c.dragged.size());
        EXPECT_EQ(items[0].int64ForType(LXTrackPasteboardType()),
                  tracksOf({entries[static_cast<std::size_t>(*c.dragged.begin())]})[0]);
        ASSERT_TRUE(detail->dataSource()->acceptDrop(&table(), items, c.row));
        settleAll();
        Entries expected;
        for (int index : c.expected)
            expected.push_back(entries[static_cast<std::size_t>(index)]);
        EXPECT_EQ(order(playlist), expected);
        // Positions 10 through 50 are renumbered 1 through 5.
        EXPECT_EQ(positions(playlist), (Entries{1, 2, 3, 4, 5}));
        ASSERT_TRUE(test_support::runUntil([&] { return shown() == expected; }));
    }
}

TEST_F(PlaylistDetailTest, AReorderUnderAFilterKeepsTheHiddenEntriesInOrder) {
    // a1..a4 by Ann; b2 by Bob is hidden by the filter.
    const auto [playlist, entries] = makePlaylist("Filtered", {{a1, 1}, {b2, 2}, {a2, 3}, {a3, 4}, {a4, 5}});
    library->setFilter("Ann");
    settle(*library);
    // With Ann's filter, rows 0 to 3 are a1, a2, a3 and a4, and b2's entry is not shown.
    show(playlist, {entries[0], entries[2], entries[3], entries[4]});
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cellPoint(0)), QPointF(cellPoint(0)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    const auto session = table().draggingSessionForRows({3}, appkit::Event::fromMouseEvent(press, window));
    ASSERT_NE(session, nullptr);
    // a4 above a2 (row 1): it goes before a2, and b2 stays where it was among the others.
    ASSERT_TRUE(detail->dataSource()->acceptDrop(&table(), {session->items()[0].item}, 1));
    settleAll();
    EXPECT_EQ(order(playlist), (Entries{entries[0], entries[1], entries[4], entries[2], entries[3]}));
    EXPECT_EQ(positions(playlist), (Entries{1, 2, 3, 4, 5}));
}

TEST_F(PlaylistDetailTest, ADragMovesTheEntriesItBeganWithWhenTheRowsChangedMeanwhile) {
    const auto [playlist, entries] = makePlaylist("Changing", {{a1, 1}, {a2, 2}, {a3, 3}, {a4, 4}, {b1, 5}});
    show(playlist, entries);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cellPoint(3)), QPointF(cellPoint(3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Drags rows 3 and 4, entries[3] and entries[4].
    const auto session = table().draggingSessionForRows({3, 4}, appkit::Event::fromMouseEvent(press, window));
    ASSERT_NE(session, nullptr);
    std::vector<appkit::PasteboardItem> items;
    for (const appkit::DraggingItem &item : session->items())
        items.push_back(item.item);
    // During the drag another window removes the first two entries and the last dragged one.
    write([&](vantordb::Database &db) {
        db.execute("DELETE FROM playlist_entry WHERE id IN (" + std::to_string(entries[0]) + "," +
                   std::to_string(entries[1]) + "," + std::to_string(entries[4]) + ");");
    });
    ASSERT_TRUE(test_support::runUntil([&] { return shown() == Entries{entries[2], entries[3]}; }));
    // Of the dragged entries only entries[3] still exists; it moves above entries[2], and the
    // deleted one is skipped.
    ASSERT_TRUE(detail->dataSource()->acceptDrop(&table(), items, 0));
    settleAll();
    EXPECT_EQ(order(playlist), (Entries{entries[3], entries[2]}));
    EXPECT_EQ(positions(playlist), (Entries{1, 2}));
}

TEST_F(PlaylistDetailTest, ADropKeepsTheDroppedRowsSelectedTheTopRowInPlaceAndRereadsNoRenumberedRow) {
    const Entries tracks{a1, a2, a3, a4, b1, b2, c1, c2, g1};
    std::vector<std::pair<std::int64_t, std::int64_t>> spec;
    // Sixty entries cycle through the nine tracks at positions 1 to 60.
    for (std::int64_t index = 0; index < 60; ++index)
        spec.emplace_back(tracks[static_cast<std::size_t>(index) % tracks.size()], index + 1);
    const auto [playlist, entries] = makePlaylist("Long", spec);
    show(playlist, entries);
    // Every row in the cache, so that any row read again shows in the count.
    for (std::int64_t entry : entries)
        ASSERT_TRUE(detail->rowValues(entry).has_value());
    const appkit::IndexSet dragged{2, 33, 40, 50};
    select(dragged);
    // The view begins 6 pixels into row 30.
    table().verticalScrollBar()->setValue(table().rectOfRow(30).top() + 6);
    ASSERT_EQ(table().visibleRect().top(), table().rectOfRow(30).top() + 6);
    settleAll();
    table().viewport()->grab();
    // Taken after painting and settling, so only reads caused by the drop are counted.
    const std::size_t reads = detail->rowsRead();

    const std::vector<appkit::PasteboardItem> items = dragItems(dragged);
    ASSERT_EQ(items.size(), dragged.size());
    Entries draggedEntries;
    for (int row : dragged)
        draggedEntries.push_back(entries[static_cast<std::size_t>(row)]);
    // The expected order comes from the same ordering helpers, the anchor being the entry that row
    // 20 points at.
    const Entries expected =
        playlistOrderWithBlockMoved(entries, draggedEntries, playlistDropAnchor(entries, 20, draggedEntries));
    ASSERT_TRUE(detail->dataSource()->acceptDrop(&table(), items, 20));
    ASSERT_TRUE(test_support::runUntil([&] { return shown() == expected; }));
    settleAll();
    EXPECT_EQ(order(playlist), expected);

    Entries selected = detail->selectedEntries();
    std::ranges::sort(selected);
    std::ranges::sort(draggedEntries);
    EXPECT_EQ(selected, draggedEntries);
    // Row 30's entry moved down; the view moved with it.
    const int row = static_cast<int>(std::ranges::find(expected, entries[30]) - expected.begin());
    // Checks that row 30's entry really moved, so the scroll check below means something.
    ASSERT_NE(row, 30);
    EXPECT_EQ(table().visibleRect().top(), table().rectOfRow(row).top() + 6);
    table().viewport()->grab();
    settleAll();
    // Rows only renumbered by the drop must be drawn from the cache without being read again.
    EXPECT_EQ(detail->rowsRead(), reads) << "merely renumbered rows were read again";
}

TEST_F(PlaylistDetailTest, AScrollAndASelectionMadeWhileAChangeIsReadStand) {
    const Entries tracks{a1, a2, a3, a4, b1, b2, c1, c2, g1};
    std::vector<std::pair<std::int64_t, std::int64_t>> spec;
    for (std::int64_t index = 0; index < 60; ++index)
        spec.emplace_back(tracks[static_cast<std::size_t>(index) % tracks.size()], index + 1);
    const auto [playlist, entries] = makePlaylist("Long", spec);
    show(playlist, entries);
    select({2});
    table().verticalScrollBar()->setValue(table().rectOfRow(30).top() + 6);
    settleAll();

    const Entries expected = playlistOrderWithBlockMoved(entries, {entries[2]}, entries[20]);
    {
        // The drop's change reaches the table, whose reload waits behind the gate while the person scrolls
        // up and picks another row.
        QueueGate gate(*detail->queue());
        ASSERT_TRUE(detail->dataSource()->acceptDrop(&table(), dragItems({2}), 20));
        ASSERT_TRUE(test_support::runUntil([&] { return order(playlist) == expected; }));
        settleAll();
        table().verticalScrollBar()->setValue(table().rectOfRow(10).top());
        select({12});
    }
    ASSERT_TRUE(test_support::runUntil([&] { return shown() == expected; }));
    settleAll();

    const int row = static_cast<int>(std::ranges::find(expected, entries[10]) - expected.begin());
    // entries[2] now lies just above entries[20], below entries[10], so entries[10] moves up from
    // row 10 to row 9.
    ASSERT_EQ(row, 9);
    EXPECT_EQ(table().visibleRect().top(), table().rectOfRow(row).top());
    // The reload keeps the selection of row 12's entry and the view's top row, rather than
    // restoring the state from before the drop.
    EXPECT_EQ(detail->selectedEntries(), Entries{entries[12]});
}

TEST_F(PlaylistDetailTest, AFailingDropLeavesThePlaylistAsItWasAndSaysSo) {
    const auto [playlist, entries] = makePlaylist("Refusing", {{a1, 1}, {a2, 2}, {a3, 3}, {a4, 4}});
    show(playlist, entries);
    // The new entries are written before the others are renumbered, which fails.
    write([](vantordb::Database &db) {
        // Aborts every update of a position, so a drop fails at the renumbering step. It is a TEMP
        // trigger, dropped at the end of the test.
        db.execute("CREATE TEMP TRIGGER refuse_positions BEFORE UPDATE OF position ON main.playlist_entry "
                   "BEGIN SELECT RAISE(ABORT, 'positions refused'); END;");
    });
    appkit::TableView otherTable;
    appkit::PasteboardItem track;
    track.setInt64(g1, LXTrackPasteboardType());
    struct Case {
        const char *name;
        std::function<bool()> drop;
    };
    for (const Case &c :
         std::vector<Case>{{"reorder", [&] { return detail->dataSource()->acceptDrop(&table(), dragItems({3}), 0); }},
                           {"insert", [&] { return detail->dataSource()->acceptDrop(&otherTable, {track}, 0); }}}) {
        SCOPED_TRACE(c.name);
        // Each case begins with no presentations and one empty answer queued for the failure
        // alert.
        appkit::TestAnswers::reset();
        appkit::TestAnswers::answerNext({});
        ASSERT_TRUE(c.drop());
        ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::presentations().empty(); }));
        settleAll();
        // Both a move and an insert must leave the order, the positions and the table as they
        // were, so the insert's new entry is undone too.
        EXPECT_EQ(order(playlist), entries);
        EXPECT_EQ(positions(playlist), (Entries{1, 2, 3, 4}));
        EXPECT_EQ(shown(), entries);
    }
    write([](vantordb::Database &db) { db.execute("DROP TRIGGER refuse_positions;"); });
}

TEST_F(PlaylistDetailTest, FilesFromAnotherApplicationAreImportedNotAdded) {
    const auto [playlist, entries] = makePlaylist("Files", {{a1, 1}});
    show(playlist, entries);
    const QPoint onRow = table().viewport()->mapFrom(window, cellPoint(0));
    // Text without files is refused.
    QMimeData text;
    text.setText("not a file");
    // Plain text is among the registered types, so it reaches the drop handling and is refused
    // there rather than at the type check.
    table().registerForDraggedTypes({LXPlaylistEntryPasteboardType(), LXTrackPasteboardType(), LXTracksPasteboardType(),
                                     appkit::PasteboardTypes::fileURL, appkit::PasteboardTypes::string});
    QDragEnterEvent enterText(onRow, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &enterText);
    QDropEvent dropText(onRow, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &dropText);
    EXPECT_FALSE(dropText.isAccepted());

    const std::filesystem::path file = directory.path() / "dropped.wav";
    audio_fixtures::WriteFile(file, audio_fixtures::WAVEFile(audio_fixtures::Signal(441, 2, 16), 2, 16, 44100));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(onRow, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Both the enter and the drop of a real file are accepted, and the file becomes a track
    // through the importer.
    QDropEvent drop(onRow, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    const foundation::URL url = foundation::URL::fileURL(file.string());
    ASSERT_TRUE(playback_tests::eventually([&] {
        return sync([&](vantordb::Database &db) {
                   return db.prepare("SELECT count(*) FROM track WHERE url = ?1;")
                       ->bind(url.absoluteString(), 1)
                       .front<std::int64_t>();
               }) == 1;
    }));
    settleAll();
    // The imported track is not added to the playlist.
    EXPECT_EQ(order(playlist), entries);
}

} // namespace
