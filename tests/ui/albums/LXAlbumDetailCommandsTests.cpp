#include "tests/ui/albums/LXAlbumDetailFixture.h"

#include "ui/editors/LXEditorInterfaces.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "app/LXReplayGainAnalyzerFactory.h"
#include "import/LXReplayGainAnalyzer.h"
#include "library/LXCollection.h"
#include "playback/LXPlaySequenceOrigin.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// What the detail asks of the analyzers it makes, and over which library; nothing is measured.
class RecordingAnalyzer : public LXReplayGainAnalyzer {
public:
    // The library is kept only so record() can tell whether the analyzer was made with one.
    RecordingAnalyzer(const std::shared_ptr<LXLibrary> &library, std::vector<std::string> &calls)
        : LXReplayGainAnalyzer(library), library_(library), calls_(calls) {}
    void analyzeSelectedTracks() override { record("tracks"); }
    void analyzeSelectedTracksAsAlbum() override { record("tracksAsAlbum"); }
    void analyzeAlbumsContainingSelectedTracks() override { record("albums"); }

private:
    // Example: analyzeSelectedTracks on a null library records "tracks without a library", which
    // fails the expected "tracks".
    void record(const std::string &call) { calls_.push_back(call + (library_ ? "" : " without a library")); }
    std::shared_ptr<LXLibrary> library_;
    std::vector<std::string> &calls_;
};

// The editor the detail opens, never shown: it keeps the tracks it was opened on.
class RecordingEditor : public LXTrackMetadataEditorViewController {
public:
    // A bare QWidget lets the editor be presented without loading its interface.
    void loadView() override { setView(new QWidget); }
    void viewDidLoad() override {}
    void viewWillAppear() override {}
    // Records the fragment, then passes it to the real editor.
    void setTrackIDsSQLFragment(std::string fragment) override {
        fragments.push_back(fragment);
        LXTrackMetadataEditorViewController::setTrackIDsSQLFragment(std::move(fragment));
    }
    // Static, because the registry's factory makes the instances and the test cannot reach them;
    // SetUp clears it for each test.
    static inline std::vector<std::string> fragments;
};

// The album detail's commands performed through its actions and its contextual menu, on the window's real
// player controller, with a recording analyzer, editor, file viewer and re-importer.
class AlbumDetailPerformedCommandsTest : public AlbumDetailViewTest {
protected:
    void SetUp() override {
        AlbumDetailViewTest::SetUp();
        // When the base SetUp failed fatally there is no detail to configure.
        if (HasFatalFailure()) {
            return;
        }
        RecordingEditor::fragments.clear();
        // The editor interfaces are registered first and then the editor class is overridden; in
        // the other order, the real editor would replace the recording one.
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        appkit::InterfaceRegistry::shared().registerClass(LXTrackMetadataEditorViewController::interfaceName,
                                                          [] { return std::make_shared<RecordingEditor>(); });
        // The previous factory is kept for TearDown. The expectation checks that every analyzer is
        // made over the fixture's library.
        previousFactory_ = setReplayGainAnalyzerFactory([this](const std::shared_ptr<LXLibrary> &over) {
            EXPECT_EQ(over, library);
            return std::make_shared<RecordingAnalyzer>(over, analyzerCalls);
        });
        appkit::Workspace::shared().setSelectFileHandler([this](const foundation::URL &url) {
            const std::lock_guard guard(mutex_);
            revealed_.push_back(url.path());
        });
        LXCollection::setTrackReimporter(
            [this](const std::shared_ptr<LXCollection> &, const std::vector<foundation::URL> &urls) {
                const std::lock_guard guard(mutex_);
                for (const foundation::URL &url : urls) {
                    reimported_.push_back(url.path());
                }
            });
        // Cleared so that a suppression left behind cannot be why the contextual delete shows no
        // alert.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey("Suppress Track Removal Alerts");
        showWindow();
        // The collection view owns this menu, so a right press on a row opens it.
        menu_ = appkit::Menu::make();
        menu_->addItemWithTitle("Play", "playTrackContextualAction:");
        detail->collectionView()->setMenu(menu_);
    }

    void TearDown() override {
        setReplayGainAnalyzerFactory(previousFactory_);
        appkit::Workspace::shared().setSelectFileHandler({});
        LXCollection::setTrackReimporter(nullptr);
        // Iterates over a copy, since each dismissal changes the presented list.
        for (const auto &presented : std::vector(detail->presentedViewControllers())) {
            detail->dismissViewController(presented);
        }
        AlbumDetailViewTest::TearDown();
    }

    std::string fileOf(std::int64_t track) const {
        // Example: track 5 gives the directory's track5.wav.
        return (directory.path() / ("track" + std::to_string(track) + ".wav")).string();
    }
    std::vector<std::string> revealed() {
        const std::lock_guard guard(mutex_);
        return revealed_;
    }
    std::vector<std::string> reimported() {
        const std::lock_guard guard(mutex_);
        return reimported_;
    }

    // Runs the block while the detail's contextual menu is open on the track, from a right press on the
    // window as the user makes it.
    void withContextualClick(std::int64_t track, const std::function<void()> &block) {
        appkit::CollectionView &view = *detail->collectionView();
        // The row centre is mapped from viewport to window coordinates, because the press goes to
        // the window handle as a user's would.
        const QPoint centre = detail->collectionView()->viewport()->mapTo(window, rowCentre(track));
        QTest::mouseMove(window->windowHandle(), centre);
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, centre);
        ASSERT_TRUE(menu_->qmenu()->isVisible());
        // The menu is open on this track: it is the view's clicked index path while the block
        // runs.
        ASSERT_EQ(view.clickedIndexPath(), detail->dataSource()->indexPath(track));
        block();
        // Closing the menu, waiting for the clicked path to clear and reactivating the window come
        // before the release, so the next click starts clean.
        menu_->qmenu()->hide();
        ASSERT_TRUE(test_support::runUntil([&] { return !view.clickedIndexPath(); }));
        ASSERT_TRUE(test_support::activate(window));
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, centre);
    }

    // The origin of the sequence played last, once the player plays its first item; with that item's track.
    std::pair<std::optional<LXPlaySequenceOrigin>, std::optional<std::int64_t>> played() {
        // Waits for a now-playing item; the origin comes from the controller and the track from
        // that item.
        EXPECT_TRUE(test_support::runUntil([&] { return player->nowPlaying().has_value(); }));
        const std::optional<LXPlayableItem> now = player->nowPlaying();
        return {controller->playSequenceOrigin(), now ? std::optional(now->track) : std::nullopt};
    }
    void stopPlaying() {
        player->stop();
        // Waits until nothing plays, so the next played() sees the new sequence and not the old
        // one.
        ASSERT_TRUE(test_support::runUntil([&] { return !player->nowPlaying().has_value(); }));
    }

    std::int64_t makePlaylist() {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) {
            db.execute("INSERT INTO playlist (title) VALUES ('Mix');");
            // Dereferenced without a check: the insert is expected to give a row id.
            id = *db.lastInsertRowid();
        });
        return id;
    }
    std::vector<std::int64_t> entries(std::int64_t playlist) {
        return sync([&](vantordb::Database &db) {
            // Sorted by position, so the result is the playlist's order.
            return db.prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position;")
                ->bind(playlist, 1)
                .column<std::int64_t>(0);
        });
    }

    std::vector<std::string> analyzerCalls;

private:
    LXReplayGainAnalyzerFactory previousFactory_;
    std::shared_ptr<appkit::Menu> menu_;
    std::mutex mutex_;
    std::vector<std::string> revealed_;
    std::vector<std::string> reimported_;
};

using Origin = LXPlaySequenceOrigin;

TEST_F(AlbumDetailPerformedCommandsTest, PlayPlaySelectionAndDoubleClickPlayTheShownAlbumsFromTheirTrack) {
    show({albumB});
    // One album, nothing selected: the album from its start.
    ASSERT_TRUE(perform("playDefault:"));
    // With one album shown, the origin is album(albumB), not albums({albumB}).
    EXPECT_EQ(played().first, Origin::album(albumB));
    stopPlaying();

    show({albumA, albumB});
    click(b2);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(perform("playSelection:"));
    // b2 alone is selected, so Play Selection plays both shown albums starting from b2.
    EXPECT_EQ(played(), std::make_pair(std::optional(Origin::albums({albumA, albumB})), std::optional(b2)));
    stopPlaying();

    // Two selected: Play starts from the beginning, Play Selection does nothing.
    click(a2, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(perform("playSelection:"));
    // Lets any late start happen before the check that nothing plays.
    test_support::runUntilIdle();
    EXPECT_FALSE(player->nowPlaying().has_value());
    ASSERT_TRUE(perform("playDefault:"));
    const auto [origin, first] = played();
    EXPECT_EQ(origin, Origin::albums({albumA, albumB}));
    // Play ignores the two-track selection and starts at the beginning, so the first item is not
    // b2.
    EXPECT_NE(first, b2);
    stopPlaying();

    // A double-click plays every shown album, even one alone, from the item's track.
    show({albumB});
    // Calls the delegate directly, as the collection view does on a double-click of the item.
    static_cast<LXCollectionViewDelegate &>(*detail).doubleClickedItem(
        static_cast<LXCollectionView &>(*detail->collectionView()), *detail->dataSource()->indexPath(b2));
    // Unlike playDefault, a double-click gives albums({albumB}) even for one album.
    EXPECT_EQ(played(), std::make_pair(std::optional(Origin::albums({albumB})), std::optional(b2)));
}

TEST_F(AlbumDetailPerformedCommandsTest, SelectNowPlayingEndsWithThePlayingTrackSelected) {
    show({albumA, albumB});
    click(a1);
    ASSERT_TRUE(settled());
    // a1 stays selected while b2 plays, so the command has to move the selection.
    playUntilHeard(b2);
    ASSERT_TRUE(perform("selectNowPlaying:"));
    ASSERT_TRUE(settled());
    // Both the view and the library's selection table end up holding b2 alone.
    EXPECT_EQ(detail->selectedTrackIDs(), std::vector<std::int64_t>{b2});
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>{b2});

    // The playing track is not shown (the menu disables the command, but it is reached without asking): the
    // view has nothing to select, and the library's selection holds the playing track.
    show({albumA});
    click(a3);
    ASSERT_TRUE(settled());
    const std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Select", "selectNowPlaying:");
    // The menu would disable it, but perform still reaches the action.
    EXPECT_FALSE(detail->validateMenuItem(*item));
    ASSERT_TRUE(perform("selectNowPlaying:"));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(detail->selectedTrackIDs().empty());
    // The view selects nothing, and the library's selection is set to the playing track b2.
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>{b2});
}

// Two tracks selected, a third right-clicked: each contextual command acts on the clicked track alone.
TEST_F(AlbumDetailPerformedCommandsTest, ContextualCommandsOnAnUnselectedRowActOnThatRowAlone) {
    show({albumA, albumB});
    click(a1);
    click(a2, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    const std::int64_t playlist = makePlaylist();
    const std::shared_ptr<appkit::MenuItem> addItem =
        appkit::MenuItem::make("Mix", "addTrackToPlaylistContextualAction:");
    // The contextual add reads the playlist id from its sender's represented object.
    addItem->setRepresentedObject(foundation::Value(playlist));

    withContextualClick(b1, [&] {
        for (const char *action :
             {"playTrackContextualAction:", "showTrackInFinderContextualAction:", "addTrackToPlaylistContextualAction:",
              "editTrackMetadataContextualAction:", "deleteTrackContextualAction:"}) {
            const std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Item", action);
            // All five validate while b1, which is not selected, is the clicked row.
            EXPECT_TRUE(detail->validateMenuItem(*item)) << action;
        }
        // All of these run while the menu is open, because they act on the clicked row.
        EXPECT_TRUE(perform("playTrackContextualAction:"));
        EXPECT_TRUE(perform("showTrackInFinderContextualAction:"));
        EXPECT_TRUE(perform("addTrackToPlaylistContextualAction:", addItem.get()));
        EXPECT_TRUE(perform("editTrackMetadataContextualAction:"));
        EXPECT_TRUE(perform("reloadTrackMetadataContextualAction:"));
    });
    // The origin is the one track, not the shown albums or the a1 and a2 selection.
    EXPECT_EQ(played(), std::make_pair(std::optional(Origin::track(b1)), std::optional(b1)));
    EXPECT_TRUE(test_support::runUntil([&] { return !revealed().empty(); }));
    EXPECT_EQ(revealed(), std::vector<std::string>{fileOf(b1)});
    EXPECT_TRUE(test_support::runUntil([&] { return !entries(playlist).empty(); }));
    EXPECT_EQ(entries(playlist), std::vector<std::int64_t>{b1});
    EXPECT_TRUE(test_support::runUntil([&] { return !RecordingEditor::fragments.empty(); }));
    EXPECT_EQ(RecordingEditor::fragments, std::vector<std::string>{std::to_string(b1)});
    EXPECT_TRUE(test_support::runUntil([&] { return !reimported().empty(); }));
    EXPECT_EQ(reimported(), std::vector<std::string>{fileOf(b1)});
    // Dismisses the editor that was opened, so nothing presented stays in front of the next
    // contextual click.
    for (const auto &presented : std::vector(detail->presentedViewControllers())) {
        detail->dismissViewController(presented);
    }

    // The delete asks nothing and leaves the selected tracks.
    withContextualClick(b2, [&] { EXPECT_TRUE(perform("deleteTrackContextualAction:")); });
    // Waits until the deletion lands and the library holds 8 tracks.
    ASSERT_TRUE(test_support::runUntil([&] { return allTracks().size() == 8; }));
    const std::vector<std::int64_t> left = allTracks();
    EXPECT_EQ(std::count(left.begin(), left.end(), b2), 0);
    // No alert was presented for the delete.
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());
    // Sorted because the selection's order is not what is checked here.
    std::vector<std::int64_t> selected = detail->selectedTrackIDs();
    std::ranges::sort(selected);
    EXPECT_EQ(selected, (std::vector<std::int64_t>{a1, a2}));
}

TEST_F(AlbumDetailPerformedCommandsTest, TheThreeAnalysesAskTheAnalyzerOfTheWindowsLibrary) {
    show({albumA, albumB});
    click(a1);
    click(b1, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    // Each analysis is validated and then performed in turn; analyzerCalls records them in that
    // same order.
    for (const char *action : {"analyzeReplayGainForSelectedTracks:", "analyzeReplayGainForSelectedTracksAsAlbum:",
                               "analyzeReplayGainForAlbumsContainingSelectedTracks:"}) {
        const std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Item", action);
        EXPECT_TRUE(detail->validateMenuItem(*item)) << action;
        EXPECT_TRUE(perform(action));
    }
    EXPECT_EQ(analyzerCalls, (std::vector<std::string>{"tracks", "tracksAsAlbum", "albums"}));
}

} // namespace
