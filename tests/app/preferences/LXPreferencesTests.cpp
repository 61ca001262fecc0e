/*
 * Tests the preferences panes alone and inside the running application: the general pane's watch
 * folder list (order, tool tips, path control, adding through the open panel, removing,
 * refreshing, merging spellings of one path), the appearance and ReplayGain buttons, the set of
 * tabs, and pictures of each pane. PreferencesPaneTest empties the standard user defaults and the
 * queued panel answers before each test and hosts a pane in a fresh window. Watch folders are put
 * in with storePaths and read back with storedPaths, both on LXWatchFolderPathsKey.
 * PreferencesApplicationTest runs the app delegate with a folder watcher and waits through settle
 * and drain for watcher events, imports and database writes before it checks the track table.
 */
#include "app/LXPreferences.h"

#include "app/LXLibraryWindowController.h"
#include "app/LXUserDefaults.h"

#include "import/LXFolderWatcher.h"
#include "import/LXWatchFolderPaths.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/PathControl.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/fsevents/FSEvents.h"

#include "tests/app/LXAppDelegateFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/ShownText.h"
#include "tests/support/UITest.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace app_preferences_tests {
namespace {

using app_tests::AppDelegateTest;
using General = LXGeneralPreferencesViewController;

// Keeps the pane's row order, so comparing with an expected vector checks both the names shown and
// their sorting.
std::vector<std::string> names(const std::vector<General::WatchFolder> &folders) {
    std::vector<std::string> result;
    for (const General::WatchFolder &folder : folders)
        result.push_back(folder.displayName);
    return result;
}

// Reads the key through LXWatchFolderPaths, the same reader the application uses, so tests see the
// list as the application would load it.
std::vector<std::string> storedPaths() {
    return LXWatchFolderPaths(foundation::UserDefaults::standardUserDefaults());
}

// Writes the key directly, past any pane; tests use it to seed the list before a pane loads and to
// change it behind an open pane.
void storePaths(const std::vector<std::string> &paths) {
    foundation::Array array;
    for (const std::string &path : paths)
        array.emplace_back(path);
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Value(std::move(array)),
                                                               LXWatchFolderPathsKey);
}

// The panes on their own, on the test's defaults, inside a shown window as the tab controller shows them.
class PreferencesPaneTest : public ::testing::Test {
protected:
    // Every stored key is removed so no watch folder, appearance or ReplayGain value carries over
    // from an earlier test, and any answer left queued from an earlier panel is dropped.
    void SetUp() override {
        foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
        for (const auto &[key, value] : defaults.dictionaryRepresentation())
            defaults.removeObjectForKey(key);
        appkit::TestAnswers::reset();
        window = std::make_unique<appkit::Window>();
    }
    void TearDown() override {
        // The window goes first, taking the pane set as its content with it, and then any answer
        // this test queued but never used is cleared.
        window.reset();
        appkit::TestAnswers::reset();
    }
    // Setting the pane as the content and calling viewWillAppear copies what the tab controller
    // does; the pane reads the stored paths at that point, and a later storePaths is not shown, as
    // the adding test relies on.
    std::shared_ptr<General> loadGeneral() {
        auto general = std::make_shared<General>();
        window->setContentViewController(general);
        general->viewWillAppear();
        return general;
    }
    // A negative row clears the selection, which the removal test uses to call the actions with
    // nothing selected; otherwise ClearAndSelect leaves the given row as the only one selected.
    static void select(General &general, int row) {
        QAbstractItemView *table = general.watchFolderTable();
        if (row < 0)
            table->selectionModel()->clearSelection();
        else
            table->selectionModel()->select(table->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
    // Compares against a WatchFolder made from the path as a directory URL, so it depends on
    // WatchFolder's equality; a path not listed fails the test and gives -1, which select turns
    // into a cleared selection.
    static int rowOf(const General &general, const std::string &path) {
        const auto &folders = general.watchFolders();
        const auto found =
            std::find(folders.begin(), folders.end(), General::WatchFolder::make(foundation::URL::fileURL(path, true)));
        EXPECT_NE(found, folders.end()) << path;
        return found == folders.end() ? -1 : static_cast<int>(found - folders.begin());
    }
    // Adds through the open panel's sheet, answered with the folders.
    static void add(General &general, const std::vector<std::string> &paths,
                    appkit::ModalResponse response = appkit::ModalResponses::ok) {
        // Each path becomes a directory URL, the form the open panel hands back for a chosen
        // folder.
        std::vector<foundation::URL> urls;
        for (const std::string &path : paths)
            urls.push_back(foundation::URL::fileURL(path, true));
        // The answer is queued before the click so the panel finds it when it opens; with a cancel
        // response the URLs are queued too but the pane must store nothing.
        appkit::TestAnswers::answerNext({response, urls});
        general.addButton()->performClick(nullptr);
        // Waits until the panel has taken the answer; the runUntilIdle after it lets the pane's
        // completion handler update the list and save it.
        ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::hasPendingAnswers(); }));
        test_support::runUntilIdle();
    }

    TemporaryDirectory folder;
    std::unique_ptr<appkit::Window> window;
};

// Worked through: "/gone/never/existed" lists as "existed" though nothing is on disk, "alpha"
// sorts first, and "Folder 2" comes before "folder 10" because 2 is less than 10 and case is
// ignored, even though "1" sorts before "2" as a character.
TEST_F(PreferencesPaneTest, FoldersAreListedByDisplayNameWithDigitRunsByValueAndCaseIgnored) {
    storePaths({"/m/folder 10", "/m/Folder 2", "/gone/never/existed", "/x/alpha"});
    const auto general = loadGeneral();
    EXPECT_EQ(names(general->watchFolders()), (std::vector<std::string>{"alpha", "existed", "Folder 2", "folder 10"}));
    EXPECT_EQ(general->watchFolderTable()->model()->rowCount(), 4);
    // Nothing is selected at load, so the path control has no URL and both row buttons are
    // disabled.
    EXPECT_FALSE(general->pathControl()->url().has_value());
    EXPECT_FALSE(general->removeButton()->isEnabled());
    EXPECT_FALSE(general->refreshButton()->isEnabled());

    // Row 2 of the sorted list is "Folder 2", stored at index 1, so the path control's URL shows
    // that rows map to the sorted order and not the stored one.
    select(*general, 2);
    EXPECT_TRUE(general->removeButton()->isEnabled());
    EXPECT_TRUE(general->refreshButton()->isEnabled());
    EXPECT_EQ(general->pathControl()->url(), foundation::URL::fileURL("/m/Folder 2", true));
}

// A folder's path shows as written in its row's tool tip, and each of its folders in the path control.
TEST_F(PreferencesPaneTest, PathsShowAsWrittenInToolTipsAndThePathControl) {
    std::set<std::string> paths;
    // The set drops any duplicate texts and lets the tool tips be compared as a set at the end,
    // whatever order the rows take.
    for (const std::string &text : test_support::hostileTexts())
        paths.insert("/music/" + text);
    storePaths({paths.begin(), paths.end()});
    const auto general = loadGeneral();
    // Wide enough for the longest path whole: a narrower path control elides it.
    window->resize(1000, 500);
    ASSERT_TRUE(test_support::activate(window.get()));
    QAbstractItemView &table = *general->watchFolderTable();
    std::set<std::string> toolTips;
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        const QModelIndex index = table.model()->index(row, 0);
        // Scrolling first makes the row's visual rectangle fall inside the viewport, where the
        // tool tip is asked for.
        table.scrollTo(index);
        toolTips.insert(test_support::shownToolTip(*table.viewport(), table.visualRect(index).center()));

        // Selecting the row fills the path control with that folder's components.
        select(*general, row);
        const std::vector<appkit::PathControl::PathItem> &folders = general->pathControl()->pathItems();
        const QList<QToolButton *> buttons = general->pathControl()->findChildren<QToolButton *>();
        // Equal counts keep the indexing of buttons by item number in range and show that there is
        // one button per path component.
        ASSERT_EQ(static_cast<std::size_t>(buttons.size()), folders.size());
        for (std::size_t i = 0; i < folders.size(); ++i)
            EXPECT_EQ(test_support::shownText(*buttons[static_cast<int>(i)]), folders[i].title);
    }
    // One tool tip per row, each equal to a stored path exactly as written.
    EXPECT_EQ(toolTips, paths);
}

TEST_F(PreferencesPaneTest, AddingSkipsListedFoldersKeepsEqualNamesInOrderAndAlwaysSaves) {
    // After the pane loads, the stored list is emptied; adding the already listed folder still
    // saves, and the pane's whole list, "/b/music", is written over the empty one.
    storePaths({"/b/music"});
    const auto general = loadGeneral();
    // A change made elsewhere is not shown; the pane's next save writes its whole list over it, also when
    // the chosen folder was listed already.
    storePaths({});
    add(*general, {"/b/music"});
    EXPECT_EQ(storedPaths(), std::vector<std::string>{"/b/music"});

    // The same display name at another path: both stay, the listed one first.
    add(*general, {"/a/music"});
    // Both rows are named "music"; the one already listed stays first and the stored order follows
    // the pane's order.
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{"/b/music", "/a/music"}));

    // The list is emptied again so that any save on cancel would show up here as the pane's two
    // paths.
    storePaths({});
    add(*general, {"/c/other"}, appkit::ModalResponses::cancel);
    EXPECT_TRUE(storedPaths().empty());
    ASSERT_FALSE(appkit::TestAnswers::presentations().empty());
    // The last presented panel was shown as a sheet on the window.
    EXPECT_TRUE(appkit::TestAnswers::presentations().back().asSheet);
}

// Spellings of one folder through "." and ".." segments or doubled slashes, stored before or chosen in the
// panel, are one row named as the folder, stored under its plain path.
TEST_F(PreferencesPaneTest, SpellingsOfAFolderAreOneRowUnderItsPlainPath) {
    // Three of these spell /m/music through "..", "." or doubled slashes, and "/x/other/" has a
    // trailing slash, so the pane lists two rows.
    storePaths({"/m/music/sub/..", "/x/other/", "/m/./music", "//m//music"});
    const auto general = loadGeneral();
    EXPECT_EQ(names(general->watchFolders()), (std::vector<std::string>{"music", "other"}));
    EXPECT_EQ(general->watchFolders().front().url, foundation::URL::fileURL("/m/music", true));
    // Loading merges the spellings only in the pane; the four stored entries stay until the pane
    // next saves.
    EXPECT_EQ(storedPaths().size(), 4u) << "loading writes nothing";

    // The chosen spelling is /m/music, already listed, but the save it causes writes the plain
    // paths, collapsing four entries into two.
    add(*general, {"/m/music/sub/../."});
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{"/m/music", "/x/other"}));
    // "/y/jazz" is stored first because the stored order is the rows' order, and "jazz" sorts
    // before "music" and "other".
    add(*general, {"/y/jazz/sub/.."});
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{"/y/jazz", "/m/music", "/x/other"}));
}

TEST_F(PreferencesPaneTest, RemovingClearsTheSelectionAndTheLastRemovalStoresAnEmptyList) {
    storePaths({"/a/one", "/a/two"});
    const auto general = loadGeneral();
    // The button is enabled by hand and the action called directly, so the check is on the
    // action's own handling of an empty selection.
    general->removeButton()->setEnabled(true);
    select(*general, -1);
    general->removeSelectedWatchFolder(nullptr);
    EXPECT_EQ(storedPaths().size(), 2u);
    // Refresh without a selection does nothing either.
    general->refreshSelectedWatchFolder(nullptr);

    // Row 0 is "/a/one" in the first pass, since "one" sorts before "two", and then the last
    // remaining row; after each removal the selection, the path control and both buttons are
    // reset.
    for (const std::vector<std::string> &expected : {std::vector<std::string>{"/a/two"}, std::vector<std::string>{}}) {
        select(*general, 0);
        general->removeButton()->performClick(nullptr);
        EXPECT_EQ(storedPaths(), expected);
        EXPECT_FALSE(general->removeButton()->isEnabled());
        EXPECT_FALSE(general->refreshButton()->isEnabled());
        EXPECT_FALSE(general->pathControl()->url().has_value());
        EXPECT_TRUE(general->watchFolderTable()->selectionModel()->selectedRows().isEmpty());
    }
    // The last removal writes an empty array rather than removing the key, so arrayForKey still
    // returns a value.
    const std::optional<foundation::Array> stored =
        foundation::UserDefaults::standardUserDefaults().arrayForKey(LXWatchFolderPathsKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->empty());
}

TEST_F(PreferencesPaneTest, TheAppearanceButtonsShowAndWriteTheStoredAppearance) {
    const struct {
        std::int64_t stored;
        int on;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        LXUserDefaults::setLXAppAppearance(c.stored);
        // A new pane per case, since the buttons take the stored value when the pane loads.
        const auto general = loadGeneral();
        appkit::Button *buttons[] = {general->systemAppearanceButton(), general->darkAppearanceButton(),
                                     general->lightAppearanceButton()};
        for (int tag = 0; tag < 3; ++tag) {
            EXPECT_EQ(buttons[tag]->tag(), tag);
            EXPECT_EQ(buttons[tag]->state() == appkit::ControlStateValue::on, tag == c.on) << tag;
        }
    }
    const auto general = loadGeneral();
    general->lightAppearanceButton()->performClick(nullptr);
    // A click writes the button's tag, 2 for light.
    EXPECT_EQ(LXUserDefaults::LXAppAppearance(), 2);
}

TEST_F(PreferencesPaneTest, TheReplayGainPairsFollowTheKeysAndAnUnknownValueLeavesThemAsBuilt) {
    const struct {
        std::int64_t gain;
        std::int64_t clipping;
        bool track, album, hardLimit, reduce;
    } cases[] = {{0, 0, true, false, true, false}, {1, 1, false, true, false, true}, {5, 9, true, false, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gain);
        LXUserDefaults::setLXReplayGainPreferredGain(c.gain);
        LXUserDefaults::setLXReplayGainClippingPrevention(c.clipping);
        LXReplayGainPreferencesViewController pane;
        // Asking for the view loads it, which reads the two keys into the buttons.
        pane.view();
        EXPECT_EQ(pane.useTrackGainButton()->state() == appkit::ControlStateValue::on, c.track);
        EXPECT_EQ(pane.useAlbumGainButton()->state() == appkit::ControlStateValue::on, c.album);
        EXPECT_EQ(pane.hardLimitButton()->state() == appkit::ControlStateValue::on, c.hardLimit);
        EXPECT_EQ(pane.reduceGainButton()->state() == appkit::ControlStateValue::on, c.reduce);
        // Showing an unknown value does not rewrite the stored one: 5 is still there.
        EXPECT_EQ(LXUserDefaults::LXReplayGainPreferredGain(), c.gain);
    }
    LXReplayGainPreferencesViewController pane;
    pane.view();
    // Each click writes its choice: album gain 1, track gain 0, gain reduction 1 for the clipping
    // key.
    pane.useAlbumGainButton()->performClick(nullptr);
    EXPECT_EQ(LXUserDefaults::LXReplayGainPreferredGain(), 1);
    pane.useTrackGainButton()->performClick(nullptr);
    EXPECT_EQ(LXUserDefaults::LXReplayGainPreferredGain(), 0);
    pane.reduceGainButton()->performClick(nullptr);
    EXPECT_EQ(LXUserDefaults::LXReplayGainClippingPrevention(), 1);
}

TEST_F(PreferencesPaneTest, TheTabsAreGeneralReplayGainAndUpdatesWithoutAnUpdater) {
    LXPreferencesTabViewController tabs;
    ASSERT_EQ(tabs.tabViewItems().size(), 3u);
    EXPECT_NE(std::dynamic_pointer_cast<General>(tabs.tabViewItems()[0]->viewController()), nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<LXReplayGainPreferencesViewController>(tabs.tabViewItems()[1]->viewController()),
        nullptr);
    const auto updates =
        std::dynamic_pointer_cast<LXUpdatesPreferencesViewController>(tabs.tabViewItems()[2]->viewController());
    ASSERT_NE(updates, nullptr);
    // The updates pane is built without an updater.
    EXPECT_EQ(updates->updater(), nullptr);
}

// Pictures of each pane in the light and the dark appearance; the general pane has a deep folder selected, its
// path elided to fit the pane.
TEST_F(PreferencesPaneTest, PanePictures) {
    // Deep enough that the path control has to elide it at the window's 560 points of width.
    const std::string deep = "/home/user/Music/Collections/Classical/Composers/Johann Sebastian Bach/Cantatas/"
                             "Complete Recordings/Disc 12";
    storePaths({"/home/user/Music", "/media/Folder 2", "/media/folder 10", deep});
    for (const auto &[name, appearance] :
         {std::pair{"light", appkit::Appearance::aqua()}, std::pair{"dark", appkit::Appearance::darkAqua()}}) {
        // Each appearance gets a new tab controller and window, so each pane is built in the
        // appearance it is pictured in.
        appkit::Application::shared().setAppearance(appearance);
        const auto tabs = std::make_shared<LXPreferencesTabViewController>();
        appkit::Window preferences;
        preferences.setContentViewController(tabs);
        preferences.resize(560, 420);
        preferences.show();
        const char *panes[] = {"general", "replaygain", "updates"};
        for (int index = 0; index < 3; ++index) {
            tabs->setSelectedTabViewItemIndex(index);
            // Only the general pane casts to General, so only it gets the deep folder selected.
            if (const auto general = std::dynamic_pointer_cast<General>(tabs->tabViewItems()[index]->viewController()))
                select(*general, rowOf(*general, deep));
            test_support::runUntilIdle();
            const QImage image = preferences.grab().toImage();
            EXPECT_FALSE(image.isNull());
            test_support::saveTestArtefact(image, std::string("preferences-") + panes[index] + "-" + name);
        }
        // The tab controller is detached from the window before both go out of scope at the end of
        // the pass.
        preferences.setContentViewController(nullptr);
    }
    // Returns the application to the system appearance for the tests after this one.
    appkit::Application::shared().setAppearance(std::nullopt);
}

// The panes with the application running: the watcher, the appearance and the windows' players follow the
// keys the panes write.
class PreferencesApplicationTest : public AppDelegateTest {
protected:
    void SetUp() override {
        // The watcher is installed before the delegate's setup opens the collection, so that
        // collection gets a folder watcher; TearDown undoes it by clearing the collection's
        // watcher factory.
        LXFolderWatcher::install();
        AppDelegateTest::SetUp();
    }
    void TearDown() override {
        AppDelegateTest::TearDown();
        LXCollection::setFolderWatcherFactory(nullptr);
        appkit::Application::shared().setAppearance(std::nullopt);
    }
    std::int64_t trackCount() {
        return collection->databaseQueue()->sync(
            [](vantordb::Database &db) { return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>(); });
    }
    // The URLs of the tracks, sorted.
    std::vector<std::string> trackURLs() {
        return collection->databaseQueue()->sync([](vantordb::Database &db) {
            return db.prepare("SELECT url FROM track ORDER BY url;")->column<std::string>(0);
        });
    }
    // Waits until the watcher has handled every change made so far in the watched folder (a marker file made
    // now comes after them) and the imports and writes it started are done.
    void settle(const std::filesystem::path &watched) {
        // The FSEvents id taken before the marker is written is at most the marker's own event id,
        // so a stored last_fs_event_id at or past it means the watcher has handled every change up
        // to the marker.
        const std::uint64_t before = FSEventsGetCurrentEventId();
        // The counter gives each marker a new name, so every settle makes a new file and so a new
        // event.
        std::ofstream(watched / ("settle-" + std::to_string(markers++) + ".marker")) << "";
        const std::shared_ptr<LXFolderWatcher> &watcher = collection->folderWatcher();
        ASSERT_TRUE(test_support::runUntil(
            [&] {
                // Flushing on each poll hands over pending events at once instead of waiting out
                // the stream's latency.
                watcher->flushEvents();
                return collection->databaseQueue()->sync([](vantordb::Database &db) {
                    return static_cast<std::uint64_t>(
                        db.prepare("SELECT value FROM lyrafon WHERE key = 'last_fs_event_id';")->front<std::int64_t>());
                }) >= before;
            },
            std::chrono::seconds(120)))
            << "the watcher never handled the marker";
        drain();
    }
    // The work that the watcher and the importer have queued so far is done.
    void drain() {
        // An empty sync on the watcher's queue returns only after everything queued before it has
        // run.
        collection->folderWatcher()->queue()->sync([] {});
        // Two rounds, since work that ends in the first round can queue more imports or database
        // writes, which the second round waits for; each wait gives up after 120 seconds.
        for (int round = 0; round < 2; ++round) {
            collection->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0);
            collection->databaseQueue()->sync([](vantordb::Database &) {});
        }
    }
    std::shared_ptr<General> showGeneral() {
        // Sent as the menu item would send it, through the application's action.
        appkit::Application::shared().sendAction("showPreferencesWindow:", nullptr, nullptr);
        const auto &tabs = LXPreferencesWindowController::shared()->tabViewController();
        tabs->setSelectedTabViewItemIndex(0);
        auto general = std::dynamic_pointer_cast<General>(tabs->tabViewItems()[0]->viewController());
        // The pane is given the test's collection, so adding, refreshing and removing folders
        // reach this collection's watcher and database.
        general->setCollection(collection);
        return general;
    }

    int markers = 0;
};

TEST_F(PreferencesApplicationTest, TheMenuItemShowsOneWindowAndTheWatcherFollowsThePane) {
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music);
    audio_fixtures::WriteFile(music / "a.wav",
                              audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100));
    runApplication([&] {
        const std::shared_ptr<General> general = showGeneral();
        appkit::Window *window = LXPreferencesWindowController::shared()->window();
        EXPECT_TRUE(window->isVisible());
        // A second showPreferencesWindow: brings back the same window instead of making another.
        appkit::Application::shared().sendAction("showPreferencesWindow:", nullptr, nullptr);
        EXPECT_EQ(LXPreferencesWindowController::shared()->window(), window);

        // Added: imported.
        appkit::TestAnswers::answerNext({appkit::ModalResponses::ok, {foundation::URL::fileURL(music.string(), true)}});
        general->addButton()->performClick(nullptr);
        // Adding the folder imports its one WAVE file.
        ASSERT_TRUE(test_support::runUntil([&] { return trackCount() == 1; }));

        // Refreshed: read again (the row deleted behind the watcher's back comes back).
        collection->databaseQueue()->sync([](vantordb::Database &db) { db.execute("DELETE FROM track;"); });
        ASSERT_EQ(trackCount(), 0);
        const auto &rows = general->watchFolders();
        ASSERT_EQ(rows.size(), 1u);
        general->watchFolderTable()->selectionModel()->select(general->watchFolderTable()->model()->index(0, 0),
                                                              QItemSelectionModel::ClearAndSelect);
        general->refreshButton()->performClick(nullptr);
        ASSERT_TRUE(test_support::runUntil([&] { return trackCount() == 1; }));

        // Removed: its tracks go.
        general->removeButton()->performClick(nullptr);
        // Removing the folder deletes the track imported from it.
        ASSERT_TRUE(test_support::runUntil([&] { return trackCount() == 0; }));

        // The dark button switches the application to dark.
        general->darkAppearanceButton()->performClick(nullptr);
        EXPECT_EQ(appkit::Application::shared().appearance(), appkit::Appearance::darkAqua());

        // The ReplayGain buttons reach the open windows' player controllers.
        const auto &tabs = LXPreferencesWindowController::shared()->tabViewController();
        tabs->setSelectedTabViewItemIndex(1);
        const auto replayGain =
            std::dynamic_pointer_cast<LXReplayGainPreferencesViewController>(tabs->tabViewItems()[1]->viewController());
        replayGain->useAlbumGainButton()->performClick(nullptr);
        replayGain->reduceGainButton()->performClick(nullptr);
        ASSERT_FALSE(delegate->windowControllers().empty());
        // The controller of the first library window's player is checked as a stand for all open
        // windows.
        const auto &controller = delegate->windowControllers().front()->library()->playerController();
        EXPECT_EQ(controller->replayGainPreferredGain(), LXReplayGainPreferredGain::album);
        EXPECT_EQ(controller->replayGainClippingClippingPrevention(), LXReplayGainClippingPrevention::reduceGain);
        // The window is hidden so it does not stay open after the run.
        window->orderOut(nullptr);
    });
}

// A deep watch folder's path fits the pane: selecting its row leaves the window as wide as it was, on the
// screen, with the path control's components inside it; a wider window shows more of them, and the window
// can be made narrow again. The window used to widen to show every component, far past the screen's edge,
// and refused to be narrowed.
TEST_F(PreferencesApplicationTest, SelectingADeepWatchFolderKeepsTheWindowsWidth) {
    std::filesystem::path deep = folder.path();
    // Ten levels of long names give far more components than the window can show at its width.
    for (int level = 0; level < 10; ++level)
        deep /= "a rather long folder name " + std::to_string(level);
    std::filesystem::create_directories(deep);
    runApplication([&] {
        const std::shared_ptr<General> general = showGeneral();
        appkit::Window *window = LXPreferencesWindowController::shared()->window();
        ASSERT_TRUE(window->isVisible());
        test_support::runUntilIdle();
        const QRect screen = window->screen()->availableGeometry();
        const QSize size = window->size();
        // The window fits on the screen before anything is selected, so a later failure is down to
        // the selection.
        ASSERT_TRUE(screen.contains(window->frameGeometry())) << "before: " << window->frameGeometry().width();

        appkit::TestAnswers::answerNext({appkit::ModalResponses::ok, {foundation::URL::fileURL(deep.string(), true)}});
        general->addButton()->performClick(nullptr);
        ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::hasPendingAnswers(); }));
        test_support::runUntilIdle();
        ASSERT_EQ(general->watchFolders().size(), 1u);
        QAbstractItemView &table = *general->watchFolderTable();
        table.selectionModel()->select(table.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        test_support::runUntilIdle();
        appkit::PathControl &path = *general->pathControl();
        ASSERT_EQ(path.url(), foundation::URL::fileURL(deep.string(), true));

        // The components that show, each checked to be inside the window and the screen.
        const auto shownComponents = [&] {
            int shown = 0;
            for (QToolButton *component : path.findChildren<QToolButton *>()) {
                if (!component->isVisible())
                    continue;
                ++shown;
                const QRect inWindow(component->mapTo(window, QPoint()), component->size());
                EXPECT_TRUE(window->rect().contains(inWindow)) << component->text().toStdString();
                EXPECT_TRUE(screen.contains(QRect(component->mapToGlobal(QPoint()), component->size())))
                    << component->text().toStdString();
            }
            return shown;
        };
        EXPECT_EQ(window->size(), size);
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << "selected: " << window->frameGeometry().width();
        EXPECT_TRUE(window->rect().contains(QRect(path.mapTo(window, QPoint()), path.size())));
        const int narrow = shownComponents();
        // At least the root and the folder itself show, and fewer than all of its components, so
        // the path is elided.
        EXPECT_GE(narrow, 2) << "the root and the folder itself";
        EXPECT_LT(static_cast<std::size_t>(narrow), path.pathItems().size());
        for (const auto &[name, appearance] :
             {std::pair{"light", appkit::Appearance::aqua()}, std::pair{"dark", appkit::Appearance::darkAqua()}}) {
            appkit::Application::shared().setAppearance(appearance);
            test_support::runUntilIdle();
            test_support::saveTestArtefact(window->grab().toImage(),
                                           std::string("preferences-general-deep-folder-") + name);
        }
        appkit::Application::shared().setAppearance(std::nullopt);

        // Grown to the screen less 20 points each side, the window must show more components than
        // it did at its first width.
        window->setGeometry(screen.adjusted(20, 20, -20, -20));
        test_support::runUntilIdle();
        EXPECT_GT(shownComponents(), narrow);
        // Narrowing back to the first size must be taken as asked and show as many components as
        // before.
        window->resize(size);
        test_support::runUntilIdle();
        EXPECT_EQ(window->size(), size);
        EXPECT_EQ(shownComponents(), narrow);

        // The pane outlives the run: the next one finds it empty.
        general->removeButton()->performClick(nullptr);
        EXPECT_TRUE(general->watchFolders().empty());
        window->orderOut(nullptr);
    });
}

// A watch folder named through "." or ".." segments or doubled slashes with the "+" button, as a path typed
// into its panel comes, is the folder of its plain path: stored under it and listed by its own name, and the
// files it holds, those in the library already and one copied in later, are the tracks of their plain paths,
// never new tracks under the spelling.
TEST_F(PreferencesApplicationTest, AWatchFolderAddedThroughDotSegmentsIsTheFolderOfItsPlainPath) {
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music / "sub");
    const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100);
    audio_fixtures::WriteFile(music / "a.wav", wave);
    audio_fixtures::WriteFile(music / "b.wav", wave);
    // Four spellings of the same music folder: through "sub/..", through ".", with a doubled
    // slash, and through "sub/.././".
    const std::string spellings[] = {(music / "sub/..").string(), (music / ".").string(),
                                     folder.path().string() + "//music", (music / "sub/.././").string()};
    runApplication([&] {
        const std::shared_ptr<General> general = showGeneral();
        int copied = 0;
        for (const std::string &spelling : spellings) {
            SCOPED_TRACE(spelling);
            // In the library, as the "Add to Library" panel puts them there.
            collection->importer()->importUserURLs({foundation::URL::fileURL(music.string(), true)});
            // The count includes the later files copied in on earlier passes, so the expected
            // tracks grow from 2 to 5 over the four passes.
            const auto files = static_cast<std::int64_t>(std::count_if(
                std::filesystem::directory_iterator(music), std::filesystem::directory_iterator(),
                [](const std::filesystem::directory_entry &entry) { return entry.path().extension() == ".wav"; }));
            ASSERT_TRUE(test_support::runUntil([&] { return trackCount() == files; }, std::chrono::seconds(120)));
            drain();
            // The URLs under the plain path; the watch folder must add no track under the
            // spelling.
            std::vector<std::string> expected = trackURLs();

            appkit::TestAnswers::answerNext({appkit::ModalResponses::ok, {foundation::URL::fileURL(spelling, true)}});
            general->addButton()->performClick(nullptr);
            ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::hasPendingAnswers(); }));
            test_support::runUntilIdle();
            // Whatever the spelling, the stored path and the single row are those of the plain
            // folder.
            EXPECT_EQ(storedPaths(), std::vector<std::string>{music.string()});
            EXPECT_EQ(names(general->watchFolders()), std::vector<std::string>{"music"});
            QAbstractItemView &table = *general->watchFolderTable();
            ASSERT_EQ(table.model()->rowCount(), 1);
            EXPECT_EQ(table.model()->index(0, 0).data().toString().toStdString(), "music");

            // The folder's import has been started and the stream runs before the next file comes.
            collection->folderWatcher()->queue()->sync([] {});
            // Each pass copies in a new file, so every pass has a file that appears only after the
            // watcher starts.
            const std::filesystem::path later = music / ("later-" + std::to_string(copied++) + ".wav");
            audio_fixtures::WriteFile(later, wave);
            // The new file's URL is built from the plain path, so a track under the spelling would
            // not match.
            expected.push_back(foundation::URL::fileURL(later.string()).absoluteString());
            std::sort(expected.begin(), expected.end());
            // Waits until the watcher has seen the new file and its import is written before the
            // track URLs are read.
            settle(music);
            EXPECT_EQ(trackURLs(), expected);

            // Removed: its tracks go, whichever spelling named them.
            table.selectionModel()->select(table.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
            general->removeButton()->performClick(nullptr);
            // Removing the folder deletes every track in it, both those imported before it was
            // watched and the one the watcher found.
            ASSERT_TRUE(test_support::runUntil([&] { return trackCount() == 0; }, std::chrono::seconds(120)));
            // Drained so the next pass starts with no work from this one still queued.
            drain();
        }
    });
}

} // namespace
} // namespace app_preferences_tests
