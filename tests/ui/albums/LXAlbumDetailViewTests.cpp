/*
 * Exercises the album detail view controller through the AlbumDetailViewTest fixture. Each test
 * shows a window and hands the detail a list of album ids with show. It then drives the view with
 * clicks, key presses, actions sent through perform and direct database writes. Because the view
 * rebuilds asynchronously, checks wait with runUntil or settled before reading rows, the summary
 * line, the selection table or the database. AlbumDetailCommandsTest adds the editor interfaces
 * and a recording editor so opened editors can be inspected, and it resets the workspace's
 * select-file handler when each test ends.
 */
#include "tests/ui/albums/LXAlbumDetailFixture.h"

#include "ui/albums/LXAlbumAlbumHeader.h"

#include "library/LXLibraryNames.h"
#include "library/LXTrackSummaryCache.h"
#include "library/sources/LXMultipleAlbumTrackSource.h"
#include "ui/editors/LXEditorInterfaces.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Workspace.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include "tests/support/ShownText.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <thread>

namespace {

using State = KMRAudioPlayerPlaybackState;

TEST_F(AlbumDetailViewTest, ShowsTheAlbumsTracksInSectionsWithTheSummaryLine) {
    showWindow();
    // Albums are passed B first, so the sections must keep the order given rather than sort by id.
    show({albumB, albumA});
    const std::vector<LXAlbumDetailSection> sections = detail->dataSource()->snapshot().sectionIdentifiers();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].album, albumB);
    EXPECT_EQ(sections[1].album, albumA);
    // The totals are computed against the library's own database for the same ids, so the summary
    // line is compared with the formatter's output instead of a literal string.
    const LXAlbumDetailTotals totals = onLibrary(*library, [&](vantordb::Database &db) {
        return albumDetailTotals(db, {albumB, albumA});
    });
    EXPECT_TRUE(
        test_support::runUntil([&] { return detail->textField()->stringValue() == albumDetailSummaryLine(totals); }));

    // Each of these represented objects fails to name any album: a null value, a string and an
    // empty album array. Each one must clear the rows, the summary line and the sections.
    for (const foundation::Value &value : {foundation::Value(), foundation::Value("text"), albumsValue({})}) {
        detail->setRepresentedObject(value);
        EXPECT_TRUE(test_support::runUntil([&] { return rows().empty(); }));
        EXPECT_TRUE(settled());
        EXPECT_EQ(detail->textField()->stringValue(), "");
        EXPECT_EQ(detail->dataSource()->snapshot().numberOfSections(), 0);
    }
}

TEST_F(AlbumDetailViewTest, TheSelectionTableHoldsExactlyWhatIsShownSelected) {
    showWindow();
    show({albumA, albumB});
    click(b1);
    click(a1, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    // Display order, whichever was clicked first.
    EXPECT_EQ(selectionTable(), (std::vector<std::int64_t>{a1, b1}));

    // Album A deselected in the grid: its rows go, and with them a1 from the table.
    show({albumB});
    EXPECT_EQ(detail->selectedTrackIDs(), std::vector<std::int64_t>{b1});
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>{b1});

    // With the suppression default set, delete: removes the track without presenting an alert. The
    // default is removed at the end so later tests see the alert again.
    foundation::UserDefaults::standardUserDefaults().setBool(true, "Suppress Track Removal Alerts");
    EXPECT_TRUE(perform("delete:"));
    // The library starts with nine tracks, so eight means exactly one was removed: b1, since a1
    // already left the selection with album A.
    ASSERT_TRUE(test_support::runUntil([&] { return allTracks().size() == 8; }));
    const std::vector<std::int64_t> left = allTracks();
    EXPECT_EQ(std::count(left.begin(), left.end(), b1), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), a1), 1);
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey("Suppress Track Removal Alerts");
}

TEST_F(AlbumDetailViewTest, PlaylistCommandsSentRightAfterAClickActOnTheClickedTracks) {
    showWindow();
    show({albumA, albumB});
    click(a2);
    ASSERT_TRUE(settled());

    // Holding the library's database queue keeps the selection writes from the next two clicks
    // queued and unrun. The playlist command must therefore take its tracks from the view's own
    // selection, not from the library's stored one.
    app_tests::QueueGate gate;
    gate.hold(*library->databaseQueue()->queue());
    click(a1);
    click(b1, Qt::ControlModifier);
    EXPECT_TRUE(perform("createPlaylistWithSelection:"));
    // Whatever the command gave the collection's queue has run by now, with the clicks' writes still held.
    drainCollection();
    // Opening the gate lets the held selection writes run, after the playlist command has already
    // been handled.
    gate.open();
    ASSERT_TRUE(settled());
    std::vector<std::int64_t> entries;
    // The query reads entries of the newest playlist, and only when its id is above 2. It is
    // polled because the playlist is written asynchronously.
    ASSERT_TRUE(test_support::runUntil([&] {
        entries = sync([](vantordb::Database &db) {
            return db
                .prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = (SELECT max(id) FROM playlist) "
                         "AND playlist_id > 2 ORDER BY position;")
                ->column<std::int64_t>(0);
        });
        return !entries.empty();
    }));
    // The result is a1 and b1 in display order, not a2, which was the settled selection before the
    // gate closed.
    EXPECT_EQ(entries, (std::vector<std::int64_t>{a1, b1}));
}

TEST_F(AlbumDetailViewTest, AnEditedTitleIsRedrawn) {
    showWindow();
    show({albumA});
    const std::shared_ptr<LXAlbumTrackItem> item = itemOf(a1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->textField()->stringValue(), "Two");
    // The title changes directly in the database, so the row can only redraw through the library's
    // change announcement.
    write([&](vantordb::Database &db) {
        db.prepare("UPDATE track SET title = 'Retitled' WHERE id = ?1;")->bind(a1, 1).execute();
    });
    EXPECT_TRUE(test_support::runUntil([&] {
        const std::shared_ptr<LXAlbumTrackItem> shown = itemOf(a1);
        return shown && shown->textField()->stringValue() == "Retitled";
    }));

    // The album's header and the summary line follow the album's and the tracks' changes too.
    const auto header = [&] {
        detail->collectionView()->layoutIfNeeded();
        return dynamic_cast<LXAlbumAlbumHeader *>(
            detail->collectionView()->supplementaryView(appkit::collectionElementKindSectionHeader, {0, 0}));
    };
    ASSERT_NE(header(), nullptr);
    EXPECT_EQ(header()->albumTextField()->stringValue(), "Alpha");
    write([&](vantordb::Database &db) {
        db.prepare("UPDATE album SET title = 'Renamed' WHERE id = ?1;")->bind(albumA, 1).execute();
        db.prepare("UPDATE track SET duration = 200 WHERE album_id = ?1;")->bind(albumA, 1).execute();
    });
    EXPECT_TRUE(
        test_support::runUntil([&] { return header() && header()->albumTextField()->stringValue() == "Renamed"; }));
    // Four tracks of 200 seconds each give 800 seconds, which reads as 13 minutes, 20 seconds.
    EXPECT_TRUE(test_support::runUntil([&] {
        return detail->textField()->stringValue() == "1 album  |  4 tracks  |  13 minutes, 20 seconds";
    })) << detail->textField()->stringValue();
    // The incrementally updated snapshot must equal one built from scratch for the same album.
    EXPECT_EQ(detail->dataSource()->snapshot().sectionIdentifiers(), freshBuild({albumA}).sectionIdentifiers());
    EXPECT_EQ(rows(), freshBuild({albumA}).itemIdentifiers());
}

} // namespace

namespace {

// Records the editors opened, as the interface registry makes them.
class RecordingEditor : public LXTrackMetadataEditorViewController {
public:
    // Each editor adds itself to opened on construction and removes itself on destruction, so the
    // list holds only live editors.
    RecordingEditor() { opened.push_back(this); }
    ~RecordingEditor() override { std::erase(opened, this); }
    // The list is static and shared across tests; the fixture's SetUp clears it.
    static inline std::vector<RecordingEditor *> opened;
};

class AlbumDetailCommandsTest : public AlbumDetailViewTest {
protected:
    // The RecordingEditor factory is registered after the standard editor interfaces, under the
    // metadata editor's interface name.
    void SetUp() override {
        AlbumDetailViewTest::SetUp();
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        appkit::InterfaceRegistry::shared().registerClass(LXTrackMetadataEditorViewController::interfaceName,
                                                          [] { return std::make_shared<RecordingEditor>(); });
        RecordingEditor::opened.clear();
    }
    void TearDown() override {
        // The handler is cleared before the base teardown so a handler that captures a test's
        // locals cannot be called after the test ends.
        appkit::Workspace::shared().setSelectFileHandler({});
        AlbumDetailViewTest::TearDown();
    }
};

TEST_F(AlbumDetailCommandsTest, TheEditorSavesTheTracksItWasOpenedOn) {
    showWindow();
    show({albumA, albumB});
    click(a1);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(perform("editMetadata:"));
    ASSERT_TRUE(test_support::runUntil([] { return !RecordingEditor::opened.empty(); }));
    RecordingEditor &editor = *RecordingEditor::opened.front();
    // A later click changes the selection while the sheet is open: the save still names a1.
    click(b1);
    ASSERT_TRUE(settled());
    // The fragment is just the decimal id of a1, even though b1 is now selected.
    EXPECT_EQ(editor.trackIDsSQLFragment(), std::to_string(a1));
    // One selected track: previous and next step through the shown albums' tracks.
    const auto source = std::dynamic_pointer_cast<LXMultipleAlbumTrackSource>(editor.trackSource());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->albums(), (std::vector<std::int64_t>{albumA, albumB}));
}

TEST_F(AlbumDetailCommandsTest, RevealShowsTheTracksFileFromTheMainThread) {
    std::vector<std::pair<std::string, bool>> revealed;
    // The main thread's id is captured here so the handler can record whether each reveal arrived
    // on it.
    const std::thread::id mainThread = std::this_thread::get_id();
    appkit::Workspace::shared().setSelectFileHandler([&](const foundation::URL &url) {
        revealed.emplace_back(url.path(), std::this_thread::get_id() == mainThread);
    });
    showWindow();
    show({albumA});
    // Pressing without releasing keeps a2 as the clicked item while the contextual action runs.
    press(a2);
    EXPECT_TRUE(perform("showTrackInFinderContextualAction:"));
    release();
    ASSERT_TRUE(test_support::runUntil([&] { return !revealed.empty(); }));
    // The revealed path is the fixture's file for a2: the directory, then track, the id, and .wav.
    EXPECT_EQ(revealed.front().first, (directory.path() / ("track" + std::to_string(a2) + ".wav")).string());
    EXPECT_TRUE(revealed.front().second);
}

TEST_F(AlbumDetailCommandsTest, AFailedFirstBuildEndsAndTheNextBuildRestoresTheSelection) {
    // The library's selection is b1 before the detail ever appears; it is checked again after the
    // rebuild.
    library->selectTracks({b1});
    settle(*library);
    // Removing the prepared statement makes the first build fail. It is kept so it can be restored
    // later.
    const std::shared_ptr<vantordb::Statement> statement = onLibrary(*library, [&](vantordb::Database &db) {
        return db.removePreparedStatement(library->selectTracksOnAlbumsSQLKey);
    });
    ASSERT_NE(statement, nullptr);
    // The log capture starts before the build so the failure message is recorded.
    oslog::CaptureSink log;
    detail->setRepresentedObject(albumsValue({albumA, albumB}));
    showWindow();
    ASSERT_TRUE(settled());
    const auto failures = [&] {
        std::size_t count = 0;
        for (const std::string &message : log.messages()) {
            count += message.find("Error building album detail: ") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    // Exactly one error message means the failed build ended instead of retrying.
    EXPECT_EQ(failures(), 1u);
    EXPECT_TRUE(rows().empty());

    // Restoring the statement and announcing an album update triggers a new build, which now
    // succeeds.
    onLibrary(*library,
              [&](vantordb::Database &db) { db.setPreparedStatement(statement, library->selectTracksOnAlbumsSQLKey); });
    changed({{"album", {{vantordb::Database::RowChangeType::update, {albumA}}}}});
    ASSERT_TRUE(waitForRowsOf({albumA, albumB}));
    // The next appearance restores the library's selection into the rebuilt list.
    detail->viewWillDisappear();
    detail->viewWillAppear();
    EXPECT_TRUE(test_support::runUntil([&] { return detail->selectedTrackIDs() == std::vector<std::int64_t>{b1}; }));
    EXPECT_EQ(failures(), 1u);
}

TEST_F(AlbumDetailCommandsTest, NowPlayingAndPlaybackStateRedrawTheirRows) {
    showWindow();
    show({albumA});
    // The row's track-number text is saved so the row can be checked for a return to it once
    // another track plays.
    const std::string numberOfA1 = itemOf(a1)->trackTextField()->stringValue();
    playUntilHeard(a1);
    EXPECT_TRUE(rowShows(a1, LXAlbumTrackPlayingGlyph));
    ASSERT_TRUE(player->pause());
    EXPECT_TRUE(rowShows(a1, LXAlbumTrackPausedGlyph));
    playUntilHeard(a2);
    EXPECT_TRUE(rowShows(a2, LXAlbumTrackPlayingGlyph));
    EXPECT_TRUE(rowShows(a1, numberOfA1));

    // The player's announcements still reach the controller once its window, and the view with it, are gone.
    window->close();
    delete window;
    window = nullptr;
    // With the window deleted, the next play and pause announcements must be handled without
    // touching the view that was destroyed.
    test_support::runUntilIdle();
    playUntilHeard(a1);
    ASSERT_TRUE(player->pause());
    test_support::runUntilIdle();
}

TEST_F(AlbumDetailCommandsTest, TypeSelectFindsTitlesLiterallyWithoutWritingAnything) {
    // If the typed text were matched as a LIKE pattern, % would act as a wildcard and 50% would
    // also match 500 Miles. Matched literally, only 50% Off fits.
    write([&](vantordb::Database &db) {
        db.prepare("UPDATE track SET title = '500 Miles' WHERE id = ?1;")->bind(a3, 1).execute();
        db.prepare("UPDATE track SET title = '50% Off' WHERE id = ?1;")->bind(a4, 1).execute();
    });
    showWindow();
    show({albumA, albumB});
    // This waits until the type-select query itself sees the new titles, so the key clicks cannot
    // race the write.
    ASSERT_TRUE(test_support::runUntil([&] {
        return onLibrary(*library, [&](vantordb::Database &db) {
                   return albumDetailTypeSelect(db, detail->statementKeys(), {albumA}, "50%");
               }) == a4;
    }));
    // This logs collection-changed notifications; at the end it must hold none, proving that type
    // select, drags, validation and the cancelled removal wrote nothing.
    const NotificationLog posted(collection.get(), {LXCollectionChanged()});
    window->makeFirstResponder(detail->collectionView());
    QTest::keyClicks(detail->collectionView(), "50%");
    EXPECT_TRUE(test_support::runUntil([&] { return detail->selectedTrackIDs() == std::vector<std::int64_t>{a4}; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>{a4});

    // Drags write one item per track, each an array of its one id.
    const std::vector<appkit::IndexPath> paths = {*detail->dataSource()->indexPath(a1),
                                                  *detail->dataSource()->indexPath(b1)};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<appkit::PasteboardItem> item =
            detail->pasteboardWriterForItem(*detail->collectionView(), paths[i]);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->types(), std::vector<appkit::PasteboardType>{LXTracksPasteboardType()});
        // The first path is a1, the second b1; each item carries a one-element array.
        EXPECT_EQ(item->int64ArrayForType(LXTracksPasteboardType()), std::vector<std::int64_t>{i == 0 ? a1 : b1});
    }

    // Validation, and a removal cancelled in its alert, write nothing.
    click(a1);
    click(b1, Qt::ShiftModifier);
    ASSERT_TRUE(settled());
    // Every action is validated only, never performed; any write it caused would show up in the
    // counts checked below.
    for (const char *action :
         {"delete:", "editMetadata:", "reloadMetadata:", "playDefault:", "playSelection:", "selectNowPlaying:",
          "createPlaylistWithSelection:", "addSelectionToPlaylist:", "analyzeReplayGainForSelectedTracks:",
          "analyzeReplayGainForSelectedTracksAsAlbum:", "analyzeReplayGainForAlbumsContainingSelectedTracks:"}) {
        const std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Item", action);
        detail->validateMenuItem(*item);
    }
    // The second button is Cancel, so the removal stops in its alert.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertSecondButton, {}, true});
    EXPECT_TRUE(perform("delete:"));
    ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::hasPendingAnswers(); }));
    ASSERT_TRUE(settled());
    drainCollection();
    // All nine tracks remain after the cancelled removal.
    EXPECT_EQ(allTracks().size(), 9u);
    // Cancelling leaves the suppression default unset.
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey("Suppress Track Removal Alerts"));
    test_support::runUntilIdle();
    EXPECT_EQ(posted.count(LXCollectionChanged()), 0u);
}

TEST_F(AlbumDetailCommandsTest, ValidationFollowsTheSelectionAndTheClickedTrack) {
    showWindow();
    show({albumA, albumB});
    struct Case {
        const char *action;
        bool withTwoSelected;
        std::string title;
    };
    const auto validated = [&](const char *action) {
        const std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Item", action);
        const bool enabled = detail->validateMenuItem(*item);
        return std::make_pair(enabled, item->title());
    };
    // With nothing selected, delete: is disabled and keeps the item's own title. playDefault: is
    // enabled and renamed Play Track.
    EXPECT_EQ(validated("delete:"), std::make_pair(false, std::string("Item")));
    EXPECT_EQ(validated("playDefault:"), std::make_pair(true, std::string("Play Track")));
    EXPECT_EQ(validated("playSelection:").first, false);
    click(a1);
    click(a2, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    // withTwoSelected is the expected enabled state once a1 and a2 are both selected.
    const std::vector<Case> cases = {
        {"delete:", true, "Item"},
        {"editMetadata:", true, "Edit Track…"},
        {"reloadMetadata:", true, "Item"},
        {"playSelection:", false, "Play Track"},
        {"selectNowPlaying:", false, "Item"},
        {"createPlaylistWithSelection:", true, "Item"},
        {"analyzeReplayGainForSelectedTracksAsAlbum:", true, "Item"},
        {"analyzeReplayGainForAlbumsContainingSelectedTracks:", true, "Analyze Album"},
        {"playTrackContextualAction:", false, "Item"},
        {"deleteTrackContextualAction:", false, "Item"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(validated(c.action), std::make_pair(c.withTwoSelected, c.title)) << c.action;
    }
    // A press on one of the two selected tracks: it may be deleted, but not played or revealed alone.
    press(a2);
    EXPECT_TRUE(validated("deleteTrackContextualAction:").first);
    EXPECT_FALSE(validated("playTrackContextualAction:").first);
    EXPECT_FALSE(validated("showTrackInFinderContextualAction:").first);
    release();
}

} // namespace

namespace {

TEST_F(AlbumDetailCommandsTest, Screenshot) {
    showWindow();
    show({albumA, albumB});
    click(a2);
    playUntilHeard(a1);
    ASSERT_TRUE(player->pause());
    ASSERT_TRUE(rowShows(a1, LXAlbumTrackPausedGlyph));
    ASSERT_TRUE(settled());
    // Scrolling to the first item and forcing layout and idle make the saved image start at the
    // top of album A.
    detail->collectionView()->scrollToItems({{0, 0}}, appkit::CollectionViewScrollPosition::top);
    detail->collectionView()->layoutIfNeeded();
    test_support::runUntilIdle();
    test_support::saveTestArtefact(window->grab().toImage(), "album-detail-two-albums-paused");
}

} // namespace

namespace {

TEST_F(AlbumDetailCommandsTest, RemovalAsksOnceUntilSuppressed) {
    // The suppression default is cleared so this removal presents its alert.
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey("Suppress Track Removal Alerts");
    showWindow();
    show({albumA, albumB});
    click(a1);
    ASSERT_TRUE(settled());
    // The first button is Remove from Library, so the removal proceeds.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertFirstButton, {}, true});
    EXPECT_TRUE(perform("delete:"));
    ASSERT_TRUE(test_support::runUntil([&] { return allTracks().size() == 8; }));
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    const appkit::TestAnswers::Presentation &asked = appkit::TestAnswers::presentations().front();
    EXPECT_TRUE(asked.asSheet);
    // The message is the singular form, since only a1 is selected.
    EXPECT_EQ(asked.messageText, "Do you want to remove the selected track from the library?");
    EXPECT_EQ(asked.informativeText, "The file on disk will not be affected.");
    EXPECT_EQ(asked.buttonTitles, (std::vector<std::string>{"Remove from Library", "Cancel"}));
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey("Suppress Track Removal Alerts"));

    // Suppressed: the next removal asks nothing.
    ASSERT_TRUE(waitForRowsOf({albumA, albumB}));
    click(b1);
    click(b2, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(perform("delete:"));
    // Eight minus the two selected tracks leaves six, and the presentation count stays at one: no
    // second alert was shown.
    ASSERT_TRUE(test_support::runUntil([&] { return allTracks().size() == 6; }));
    EXPECT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey("Suppress Track Removal Alerts");
}

} // namespace

namespace {

// An album's title and artist show in its header as written, whatever they hold.
TEST(AlbumHeaderTexts, TheTitleAndTheArtistShowAsWritten) {
    LXAlbumAlbumHeader header;
    header.resize(500, 100);
    // Each hostile text is shown as written in both fields. The artist field gets the same text
    // with " by" added, so the two fields can be told apart.
    for (const std::string &text : test_support::hostileTexts()) {
        header.configure(LXArtistAlbumSummary{text, text + " by", 185, 1, 1, {}});
        EXPECT_EQ(header.albumTextField()->stringValue(), text);
        EXPECT_EQ(header.artistTextField()->stringValue(), text + " by");
    }
}

TEST_F(AlbumDetailViewTest, PrefetchingReadsTheMissingSummariesInOneStatement) {
    showWindow();
    show({albumA, albumB});
    const auto &cache = LXTrackSummaryCache::shared().cache;
    // a3 and b2 are evicted while a1 stays cached, so the prefetch below covers both missing and
    // present summaries.
    cache->removeValues(std::vector<std::int64_t>{a3, b2});
    const std::vector<appkit::IndexPath> paths = {*detail->dataSource()->indexPath(a3),
                                                  *detail->dataSource()->indexPath(b2),
                                                  *detail->dataSource()->indexPath(a1)};
    // This is the run count of the summaries-by-ids statement before prefetching; reads reports
    // the difference from it.
    const std::int64_t readsBefore = onLibrary(*library, [&](vantordb::Database &db) {
        return db.preparedStatement(library->selectTrackSummariesForTrackIDsSQLKey)
            ->count(vantordb::Statement::Counter::run);
    });
    detail->prefetchItems(*detail->collectionView(), paths);
    ASSERT_TRUE(settled());
    EXPECT_EQ(cache->value(a3)->title, "Zed");
    EXPECT_EQ(cache->value(b2)->title, "Charlie");
    const auto reads = [&] {
        return onLibrary(*library,
                         [&](vantordb::Database &db) {
                             return db.preparedStatement(library->selectTrackSummariesForTrackIDsSQLKey)
                                 ->count(vantordb::Statement::Counter::run);
                         }) -
               readsBefore;
    };
    // A single run for the two missing ids shows they were fetched together.
    EXPECT_EQ(reads(), 1);
    // All cached: nothing is read.
    detail->prefetchItems(*detail->collectionView(), paths);
    ASSERT_TRUE(settled());
    EXPECT_EQ(reads(), 1);
}

} // namespace

namespace {

// The window's content around the detail, standing in for the library view controller's transport.
class SeekRecorder : public appkit::ViewController {
public:
    // Each seek action is recorded with its sender, so the test can tell which responder forwarded
    // the arrow key.
    SeekRecorder() {
        setActionHandler("seekBackward:", [this](appkit::Object *sender) { seeks.emplace_back("backward", sender); });
        setActionHandler("seekForward:", [this](appkit::Object *sender) { seeks.emplace_back("forward", sender); });
    }
    std::vector<std::pair<std::string, appkit::Object *>> seeks;
};

TEST_F(AlbumDetailViewTest, TheSideArrowsSeekInThePlayingTrack) {
    // The detail becomes a child of the recorder, making the recorder the next responder above the
    // detail in the window.
    const auto content = std::make_shared<SeekRecorder>();
    content->addChild(detail);
    auto *layout = new QVBoxLayout(content->view());
    layout->addWidget(detail->view());
    window = new appkit::Window;
    window->setContentViewController(content);
    window->resize(600, 700);
    ASSERT_TRUE(test_support::activate(window));
    show({albumA});
    click(a1);
    ASSERT_TRUE(window->makeFirstResponder(detail->collectionView()));
    QTest::keyClick(detail->collectionView(), Qt::Key_Left);
    QTest::keyClick(detail->collectionView(), Qt::Key_Right);
    // Left and right arrows reach the recorder as seekBackward: and seekForward:, and the detail
    // is the sender of both.
    EXPECT_EQ(content->seeks, (std::vector<std::pair<std::string, appkit::Object *>>{{"backward", detail.get()},
                                                                                     {"forward", detail.get()}}));
    // The list itself is not changed.
    EXPECT_EQ(detail->selectedTrackIDs(), std::vector<std::int64_t>{a1});
}

} // namespace

namespace {

TEST_F(AlbumDetailViewTest, FilesDroppedFromOutsideAreImportedWithTheirFolders) {
    showWindow();
    show({albumA});
    // The file sits two folders deep, so the import must descend into the dropped folder.
    const std::filesystem::path folder = directory.path() / "dropped" / "inner";
    std::filesystem::create_directories(folder);
    audio_fixtures::WriteFile(folder / "new.wav",
                              audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100));
    QMimeData data;
    // The drop carries the outer folder's URL, not the file's.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((directory.path() / "dropped").string()))});
    const QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    const appkit::DraggingInfo info(event, detail->collectionView()->viewport());
    appkit::IndexPath path{0, 0};
    appkit::CollectionViewDropOperation operation = appkit::CollectionViewDropOperation::on;
    EXPECT_EQ(detail->validateDrop(*detail->collectionView(), info, path, operation), appkit::DragOperations::copy);
    EXPECT_TRUE(detail->acceptDrop(*detail->collectionView(), info, path, operation));
    // Nine tracks plus the imported one give ten. The import gets a 30-second limit.
    EXPECT_TRUE(test_support::runUntil([&] { return allTracks().size() == 10; }, std::chrono::seconds(30)));
}

} // namespace
