/*
 * Drives the artist detail controller's commands through validateMenuItem, tryToPerform and the
 * contextual menu. A recording editor and a recording ReplayGain analyzer are registered so the
 * tests can see what the commands hand them. Each test shows some artists, selects tracks by
 * clicking, and then checks one thing: which actions are enabled, what a delete asks and stores,
 * what the editor receives, which analysis calls are made, or how drags and drops are answered.
 */
#include "tests/ui/artists-playlists/LXArtistDetailFixture.h"

#include "ui/editors/LXEditorInterfaces.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "app/LXBezel.h"
#include "app/LXReplayGainAnalyzerFactory.h"
#include "import/LXReplayGainAnalyzer.h"
#include "library/LXLibraryNames.h"
#include "library/sources/LXTrackSource.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

using vantordb::Database;
using Entries = std::vector<std::pair<std::int64_t, std::int64_t>>;

namespace {

// The editor as the browser's tests register it: it records what it is handed.
class RecordingEditor : public LXTrackMetadataEditorViewController {
public:
    // Records that a source was set, then passes it on so the editor still gets it.
    void setTrackSource(std::shared_ptr<LXTrackSource> source) override {
        sourceSet = true;
        LXTrackMetadataEditorViewController::setTrackSource(std::move(source));
    }
    bool sourceSet = false;
};

class RecordingAnalyzer : public LXReplayGainAnalyzer {
public:
    // The calls vector is held by reference, so each call lands in the fixture's analyzerCalls.
    explicit RecordingAnalyzer(const std::shared_ptr<LXLibrary> &library, std::vector<std::string> &calls)
        : LXReplayGainAnalyzer(library), calls_(calls) {}
    // Each override records its name and does nothing else.
    void analyzeSelectedTracks() override { calls_.push_back("tracks"); }
    void analyzeSelectedTracksAsAlbum() override { calls_.push_back("tracksAsAlbum"); }
    void analyzeAlbumsContainingSelectedTracks() override { calls_.push_back("albums"); }

private:
    std::vector<std::string> &calls_;
};

} // namespace

class ArtistDetailCommandsTest : public ArtistDetailTest {
protected:
    void SetUp() override {
        ArtistDetailTest::SetUp();
        // If the base setup already failed fatally, nothing more is registered.
        if (HasFatalFailure())
            return;
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        // Registered after registerEditorInterfaces, so the editor presented is a RecordingEditor,
        // as presentedEditor casts it.
        appkit::InterfaceRegistry::shared().registerClass(LXTrackMetadataEditorViewController::interfaceName,
                                                          [] { return std::make_shared<RecordingEditor>(); });
        // The previous factory is kept so that TearDown can restore it.
        previousFactory = setReplayGainAnalyzerFactory([this](const std::shared_ptr<LXLibrary> &library) {
            return std::make_shared<RecordingAnalyzer>(library, analyzerCalls);
        });
        // A contextual menu with a delete item, so the right press in withContextualClick has a
        // menu to open.
        menu = appkit::Menu::make();
        menu->addItemWithTitle("Delete", "deleteTrackContextualAction:");
        view().setMenu(menu);
    }

    void TearDown() override {
        setReplayGainAnalyzerFactory(previousFactory);
        // Iterates over a copy, because each dismissal changes the presented list.
        for (const auto &presented : std::vector(detail->presentedViewControllers()))
            detail->dismissViewController(presented);
        ArtistDetailTest::TearDown();
    }

    // Whether the controller enables an item with the action.
    bool enabled(const std::string &action) {
        // A fresh item for each check, so a title set by one validation does not carry into the
        // next.
        auto item = appkit::MenuItem::make("", action);
        return detail->validateMenuItem(*item);
    }
    std::string titleFor(const std::string &action) {
        auto item = appkit::MenuItem::make("", action);
        // Validation may retitle the item, so the title is read after it and the enabled result is
        // ignored.
        detail->validateMenuItem(*item);
        return item->title();
    }

    template <typename Block>
    void withContextualClick(std::int64_t track, Block &&block) {
        withContextualClickOn(*window, view(), pathOf(track), std::forward<Block>(block));
    }

    std::shared_ptr<RecordingEditor> presentedEditor() {
        // Presentation can come later, so this waits for it and returns nullptr if it never
        // happens.
        if (!test_support::runUntil([&] { return !detail->presentedViewControllers().empty(); }))
            return nullptr;
        return std::dynamic_pointer_cast<RecordingEditor>(detail->presentedViewControllers()[0]);
    }

    std::shared_ptr<appkit::Menu> menu;
    std::vector<std::string> analyzerCalls;
    LXReplayGainAnalyzerFactory previousFactory;
};

TEST_F(ArtistDetailCommandsTest, ValidationFollowsTheShownItemsTheSelectionAndTheClickedItem) {
    const std::vector<std::string> selectionActions = {
        "createPlaylistWithSelection:", "addSelectionToPlaylist:", "analyzeReplayGainForSelectedTracks:",
        "analyzeReplayGainForAlbumsContainingSelectedTracks:", "delete:"};
    // Before anything is shown, play is off, yet the titles are already set.
    EXPECT_FALSE(enabled("playDefault:"));
    EXPECT_EQ(titleFor("playDefault:"), "Play Track");
    EXPECT_EQ(titleFor("editMetadata:"), "Edit Track…");

    show({artistA, artistB}, 4);
    EXPECT_TRUE(enabled("playDefault:"));
    for (const std::string &action : selectionActions)
        EXPECT_FALSE(enabled(action)) << action;
    EXPECT_FALSE(enabled("editMetadata:"));

    // One selected track enables playing the selection. Analysing as an album needs more than one,
    // and with a1 and b1 both selected it is on while playing the selection is off.
    click(a1);
    for (const std::string &action : selectionActions)
        EXPECT_TRUE(enabled(action)) << action;
    EXPECT_TRUE(enabled("playSelection:"));
    EXPECT_FALSE(enabled("analyzeReplayGainForSelectedTracksAsAlbum:"));
    EXPECT_TRUE(enabled("editMetadata:"));

    click(b1, Qt::ControlModifier);
    EXPECT_FALSE(enabled("playSelection:"));
    EXPECT_TRUE(enabled("analyzeReplayGainForSelectedTracksAsAlbum:"));

    // Without a clicked item the contextual commands are off; the reload one answers by itself.
    EXPECT_FALSE(enabled("playTrackContextualAction:"));
    EXPECT_FALSE(enabled("deleteTrackContextualAction:"));
    EXPECT_TRUE(enabled("reloadTrackMetadataContextualAction:"));

    // The click lands on a1, which is selected, so play and show-in-Finder are off while the
    // others stay on. On a2, which is not selected, all five are on.
    withContextualClick(a1, [&] {
        EXPECT_FALSE(enabled("playTrackContextualAction:"));
        EXPECT_FALSE(enabled("showTrackInFinderContextualAction:"));
        for (const char *action : {"addTrackToPlaylistContextualAction:", "editTrackMetadataContextualAction:",
                                   "deleteTrackContextualAction:"})
            EXPECT_TRUE(enabled(action)) << action;
    });
    withContextualClick(a2, [&] {
        for (const char *action :
             {"playTrackContextualAction:", "showTrackInFinderContextualAction:", "addTrackToPlaylistContextualAction:",
              "editTrackMetadataContextualAction:", "deleteTrackContextualAction:"})
            EXPECT_TRUE(enabled(action)) << action;
    });
}

TEST_F(ArtistDetailCommandsTest, ContextualCommandsActOnTheClickedTrackUnlessItIsSelected) {
    show({artistA, artistB}, 4);
    click(a1);
    click(b1, Qt::ControlModifier);
    const std::int64_t playlist = makePlaylist("Seven");
    write([&](Database &db) {
        db.execute("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, 7, ?2);",
                   {vantordb::DatabaseValue(b2), vantordb::DatabaseValue(playlist)});
    });
    auto playlistItem = appkit::MenuItem::make("Seven", "addTrackToPlaylistContextualAction:");
    playlistItem->setRepresentedObject(foundation::Value(playlist));

    // a2 is not selected, so only a2 is appended, at 8, after the existing 7.
    withContextualClick(
        a2, [&] { ASSERT_TRUE(detail->tryToPerform("addTrackToPlaylistContextualAction:", playlistItem.get())); });
    settle(*library);
    drainCollection();
    EXPECT_EQ(playlistEntries(playlist), (Entries{{7, b2}, {8, a2}}));
    withContextualClick(
        b1, [&] { ASSERT_TRUE(detail->tryToPerform("addTrackToPlaylistContextualAction:", playlistItem.get())); });
    settle(*library);
    drainCollection();
    EXPECT_EQ(playlistEntries(playlist), (Entries{{7, b2}, {8, a2}, {9, a1}, {10, b1}}));

    // A playlist item without a playlist writes nothing.
    auto bare = appkit::MenuItem::make("?", "addTrackToPlaylistContextualAction:");
    withContextualClick(a2, [&] { detail->tryToPerform("addTrackToPlaylistContextualAction:", bare.get()); });
    settle(*library);
    drainCollection();
    EXPECT_EQ(playlistEntries(playlist).size(), 4u);

    // The contextual delete never asks: the clicked track alone, then the whole selection.
    withContextualClick(b2, [&] { ASSERT_TRUE(detail->tryToPerform("deleteTrackContextualAction:", nullptr)); });
    ASSERT_TRUE(test_support::runUntil([&] { return !trackExists(b2); }));
    EXPECT_TRUE(trackExists(a1) && trackExists(b1) && trackExists(a2));
    // a1 is selected, so both a1 and b1 are removed.
    withContextualClick(a1, [&] { ASSERT_TRUE(detail->tryToPerform("deleteTrackContextualAction:", nullptr)); });
    ASSERT_TRUE(test_support::runUntil([&] { return !trackExists(a1) && !trackExists(b1); }));
    EXPECT_TRUE(trackExists(a2));
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());
}

TEST_F(ArtistDetailCommandsTest, DeletingTheSelectionAsksInTheRightNumberAndRemembersTheCheckboxOnlyWhenConfirmed) {
    show({artistA, artistB}, 4);
    click(a1);
    click(a2, Qt::ControlModifier);
    // Cancel is answered with the checkbox ticked. Neither the suppression flag nor a deletion
    // must follow.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertSecondButton, {}, true});
    ASSERT_TRUE(detail->tryToPerform("delete:", nullptr));
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].messageText,
              "Do you want to remove the selected tracks from the library?");
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].informativeText, "The files on disk will not be affected.");
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].buttonTitles,
              (std::vector<std::string>{"Remove from Library", "Cancel"}));
    test_support::runUntilIdle();
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey(
        LXArtistDetailViewController::suppressRemovalAlertsKey));
    EXPECT_TRUE(trackExists(a1));

    // Confirming removes both tracks and stores the ticked checkbox.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertFirstButton, {}, true});
    ASSERT_TRUE(detail->tryToPerform("delete:", nullptr));
    ASSERT_TRUE(test_support::runUntil([&] { return !trackExists(a1) && !trackExists(a2); }));
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(
        LXArtistDetailViewController::suppressRemovalAlertsKey));

    // From now on without asking.
    ASSERT_TRUE(test_support::runUntil([&] { return detail->dataSource()->snapshot().numberOfItems() == 2; }));
    click(b1);
    ASSERT_TRUE(detail->tryToPerform("delete:", nullptr));
    ASSERT_TRUE(test_support::runUntil([&] { return !trackExists(b1); }));
    // The count stays at 2, for the two earlier alerts, so the third delete asked nothing.
    EXPECT_EQ(appkit::TestAnswers::presentations().size(), 2u);
}

TEST_F(ArtistDetailCommandsTest, EditingOneSelectedTrackGivesTheEditorItsIdsAndATrackSourceOverTheShownArtists) {
    // Four tracks are shown in the order B then A. The editor's source covers all four, and its
    // current item is a2.
    show({artistB, artistA}, 4);
    click(a2);
    ASSERT_TRUE(detail->tryToPerform("editMetadata:", nullptr));
    std::shared_ptr<RecordingEditor> editor = presentedEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->trackIDsSQLFragment(), std::to_string(a2));
    ASSERT_NE(editor->trackSource(), nullptr);
    EXPECT_EQ(editor->trackSource()->count(), 4);
    EXPECT_EQ(editor->currentItem()->track, a2);
    detail->dismissViewController(editor);
    test_support::runUntilIdle();

    click(b1, Qt::ControlModifier);
    // With two tracks selected, the ids are joined with commas, b1 first, and no track source is
    // set.
    ASSERT_TRUE(detail->tryToPerform("editMetadata:", nullptr));
    editor = presentedEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->trackIDsSQLFragment(), std::to_string(b1) + "," + std::to_string(a2));
    EXPECT_FALSE(editor->sourceSet);
}

TEST_F(ArtistDetailCommandsTest, ReplayGainAnalysesTheSelectionTable) {
    show({artistA}, 2);
    click(a1);
    // Four requests give three calls. The as-album request made while only a1 is selected does not
    // reach the analyzer.
    ASSERT_TRUE(detail->tryToPerform("analyzeReplayGainForSelectedTracks:", nullptr));
    ASSERT_TRUE(detail->tryToPerform("analyzeReplayGainForSelectedTracksAsAlbum:", nullptr));
    click(a2, Qt::ControlModifier);
    ASSERT_TRUE(detail->tryToPerform("analyzeReplayGainForSelectedTracksAsAlbum:", nullptr));
    ASSERT_TRUE(detail->tryToPerform("analyzeReplayGainForAlbumsContainingSelectedTracks:", nullptr));
    EXPECT_EQ(analyzerCalls, (std::vector<std::string>{"tracks", "tracksAsAlbum", "albums"}));
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>({a1, a2}));
}

TEST_F(ArtistDetailCommandsTest, TypeSelectTakesWildcardsLiterallyAndTheTableFollowsItsSelection) {
    write([&](Database &db) {
        db.execute("UPDATE track SET title = 'abc' WHERE id = " + std::to_string(a1) + ";");
        db.execute("UPDATE track SET title = 'a_c minor' WHERE id = " + std::to_string(b2) + ";");
    });
    settle(*library);
    drainCollection();
    show({artistA, artistB}, 4);
    // '_' is matched literally, so "a_c" finds "a_c minor" (b2) and not "abc". The bezel shows the
    // typed text. "A%" finds nothing, and "ABC" matches "abc" regardless of case.
    EXPECT_EQ(detail->typeSelect("a_c"), pathOf(b2));
    EXPECT_EQ(LXBezelWindowController::shared()->bezelWindow()->bezelView()->text(), "a_c");
    EXPECT_EQ(detail->typeSelect("A%"), std::nullopt);
    EXPECT_EQ(detail->typeSelect("BRA"), std::nullopt);
    EXPECT_EQ(detail->typeSelect("ABC"), pathOf(a1));

    // Typed into the view, the answer becomes the selection, and the table follows.
    view().setFocus();
    // Keys typed into the focused view go through the same type-select, and its answer becomes the
    // selection.
    for (const char key : std::string("a_c"))
        QTest::keyClick(handle(), key);
    ASSERT_TRUE(test_support::runUntil([&] { return detail->selectedTracks() == std::vector<std::int64_t>{b2}; }));
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>({b2}));
}

TEST_F(ArtistDetailCommandsTest, DraggedTracksGoOneByOneAndOnlyDropsFromOutsideAreTaken) {
    show({artistA, artistB}, 4);
    std::vector<std::vector<std::int64_t>> dragged;
    // Each item's pasteboard entry carries that single track's id.
    for (const std::int64_t track : {a1, b2}) {
        const std::optional<appkit::PasteboardItem> item = detail->pasteboardWriterForItem(view(), pathOf(track));
        ASSERT_TRUE(item.has_value());
        dragged.push_back(*item->int64ArrayForType(LXTracksPasteboardType()));
    }
    EXPECT_EQ(dragged, (std::vector<std::vector<std::int64_t>>{{a1}, {b2}}));

    // A file URL dropped from outside the view is accepted as a copy, and the proposed path is
    // left as it was.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/new.flac"))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    const appkit::DraggingInfo outside(drop, view().viewport());
    appkit::IndexPath path = pathOf(a1);
    appkit::CollectionViewDropOperation operation = appkit::CollectionViewDropOperation::on;
    EXPECT_EQ(detail->validateDrop(view(), outside, path, operation), appkit::DragOperations::copy);
    EXPECT_EQ(path, pathOf(a1));
    EXPECT_TRUE(detail->acceptDrop(view(), outside, path, operation));
}
