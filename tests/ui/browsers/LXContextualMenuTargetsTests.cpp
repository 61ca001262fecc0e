// Every contextual menu of every browser, as a person meets it in a library window: a right-click on an item
// outlines it (or the selection, when the item is one of the selected ones), and each item of the menu that
// opens acts on exactly what the outline shows.

#include "ui/albums/LXAlbumAndDetailSplitViewController.h"
#include "ui/albums/LXAlbumDetailViewController.h"
#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/albums/LXAlbumViewController.h"
#include "ui/artists-playlists/LXArtistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXArtistDetailViewController.h"
#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"
#include "ui/artists-playlists/LXArtistViewController.h"
#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"
#include "ui/editors/LXEditorInterfaces.h"
#include "ui/editors/LXSmartPlaylistEditorViewController.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"
#include "ui/tracks/LXSmartPlaylistDetailViewController.h"
#include "ui/tracks/LXTrackInterfaces.h"
#include "ui/tracks/LXTrackViewController.h"

#include "app/LXLibraryViewController.h"
#include "app/LXReplayGainAnalyzerFactory.h"
#include "import/LXReplayGainAnalyzer.h"
#include "library/LXCollection.h"
#include "playback/LXPlaySequenceOrigin.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// The defaults key the sidebar case sets so a playlist removal runs without its confirmation
// alert; TearDown removes it again so that later tests see the default.
constexpr const char *suppressPlaylistRemovalAlerts = "Suppress Playlist Removal Alerts";

using Tracks = std::set<std::int64_t>;

// Builds "{1, 2, 3}" from a set: a separator is added only once the text holds more than the
// opening brace, so the first id gets none, and an empty set gives "{}". Because std::set iterates
// in order, equal sets give equal strings, which lets EXPECT_EQ print both sides readably.
std::string describe(const Tracks &tracks) {
    std::string text = "{";
    for (const std::int64_t track : tracks)
        text += (text.size() > 1 ? ", " : "") + std::to_string(track);
    return text + "}";
}

// The editor the browsers open, never shown: it keeps the tracks it was opened on.
class RecordingEditor : public LXTrackMetadataEditorViewController {
public:
    // The editor gets a bare widget and skips its own setup, so opening it builds none of the real
    // editor's interface; only the fragment it is given matters to the tests.
    void loadView() override { setView(new QWidget); }
    void viewDidLoad() override {}
    void viewWillAppear() override {}
    // Each fragment is recorded before the base class gets it; actedOn later runs it as the list
    // of an IN (...) clause against the track table to learn which tracks the editor was opened
    // on.
    void setTrackIDsSQLFragment(std::string fragment) override {
        fragments.push_back(fragment);
        LXTrackMetadataEditorViewController::setTrackIDsSQLFragment(std::move(fragment));
    }
    // Static so that the registration lambda, which captures nothing, and the fixture share one
    // record; SetUp and forgetActions clear it.
    static inline std::vector<std::string> fragments;
    // Weak pointers, so recording an editor does not keep it alive; dismissEditors locks each one
    // and dismisses only those still alive and presented.
    static inline std::vector<std::weak_ptr<RecordingEditor>> made;
};

// The smart-playlist editor the sidebar opens: it keeps the smart playlist it was opened on.
class RecordingSmartPlaylistEditor : public LXSmartPlaylistEditorViewController {
public:
    // Only a present smart playlist is recorded, by its rowid; a nullopt is passed on unrecorded.
    // The sidebar pane reports these ids negated, as its items are.
    void setSmartPlaylist(std::optional<LXSmartPlaylist> smartPlaylist) override {
        if (smartPlaylist)
            edited.push_back(smartPlaylist->rowid);
        LXSmartPlaylistEditorViewController::setSmartPlaylist(std::move(smartPlaylist));
    }
    static inline std::vector<std::int64_t> edited;
    static inline std::vector<std::weak_ptr<RecordingSmartPlaylistEditor>> made;
};

// What the browsers ask of the analyzers they make: the albums given, or the selection table at the call.
struct AnalyzerCall {
    // One of "albums", "selectedTracks" or "albumsOfSelectedTracks"; actedOn turns each kind into
    // tracks in its own way.
    std::string operation;
    // Filled only for "albums"; the selected-track kinds record nothing here because actedOn reads
    // the selection table when it runs.
    std::vector<std::int64_t> albums;
};

class RecordingAnalyzer : public LXReplayGainAnalyzer {
public:
    // Keeps a reference to the fixture's call list, so every analyzer the factory makes appends to
    // that one vector and must not be used after the fixture is gone.
    RecordingAnalyzer(const std::shared_ptr<LXLibrary> &library, std::vector<AnalyzerCall> &calls)
        : LXReplayGainAnalyzer(library), calls_(calls) {}
    void analyzeAlbum(std::vector<std::int64_t> albums) override { calls_.push_back({"albums", std::move(albums)}); }
    void analyzeSelectedTracks() override { calls_.push_back({"selectedTracks", {}}); }
    // Recorded under the same name as analyzeSelectedTracks, so both count as acting on the
    // selected tracks themselves.
    void analyzeSelectedTracksAsAlbum() override { calls_.push_back({"selectedTracks", {}}); }
    // Recorded without ids: actedOn maps the selected tracks to their albums when it reads the
    // calls.
    void analyzeAlbumsContainingSelectedTracks() override { calls_.push_back({"albumsOfSelectedTracks", {}}); }

private:
    std::vector<AnalyzerCall> &calls_;
};

// A browser's list as the test reaches it: its scroll view, where its items are, which tracks each stands for
// and the menu it shows. Items are named by the browser's own identifiers (albums, artists, tracks, entries).
struct Pane {
    // Its viewport maps item rectangles into window coordinates, and the test body casts it to a
    // collection view or table to count the selection.
    QAbstractScrollArea *view = nullptr;
    // The item's rectangle in viewport coordinates, scrolling it into view where the pane does so;
    // nullopt while the item is not shown, which centreOf polls on and the wait after a removal
    // relies on.
    std::function<std::optional<QRect>(std::int64_t)> rectOf;
    // The tracks an item stands for; the union over the two selected items is the expected outline
    // of the second check.
    std::function<Tracks(std::int64_t)> tracksOf;
    // Returns the view's contextual menu, which openMenu accepts only while its QMenu is visible.
    std::function<std::shared_ptr<appkit::Menu>()> menu;
    // Whether the view still holds a clicked item; closeMenu waits until it does not before
    // releasing the button.
    std::function<bool()> hasClickedItem;
    // For a pane whose menu acts on other things than tracks (the playlist sidebar's, on playlists): the
    // things there are, and those the commands acted on since the last forgetting, given those before.
    std::function<Tracks()> existing;
    // When set, used by expectEveryItemActsOn in place of the fixture's actedOn, just as existing
    // replaces allTracks for the snapshot taken before each command.
    std::function<Tracks(const Tracks &before)> actedOn;
    // Commands that act on no item (making a new playlist).
    std::set<std::string> untargeted;
    // Whether every command acts on the whole selection; the sidebar plays and edits its first item only.
    bool wholeSelection = true;
    // The item right-clicked outside the selection, and the two selected items.
    std::int64_t clicked = 0, first = 0, second = 0;
};

// Declared ahead so that a Case can hold a function taking the fixture, which is defined below.
class ContextualMenuTest;

// One browser under test: show switches the window to it and builds its Pane, or returns an empty
// Pane when the browser cannot be reached.
struct Case {
    const char *name;
    std::function<Pane(ContextualMenuTest &)> show;
};

// Lets gtest print a parameter by its name instead of dumping the bytes of its std::function.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

// A library window (the shell with every browser) over the playback fixture's library, whose tracks are
// WAVE files named after their ids, on the stepped virtual device; a playlist "Target" for the playlist
// items; a recording editor, analyzer, file viewer and re-importer.
class ContextualMenuTest : public playback_tests::ControllerTest, public testing::WithParamInterface<Case> {
public:
    using ControllerTest::a1, ControllerTest::a2, ControllerTest::a3, ControllerTest::b1, ControllerTest::b2,
        ControllerTest::c1, ControllerTest::e1, ControllerTest::e2, ControllerTest::e3;
    using ControllerTest::alpha, ControllerTest::beta, ControllerTest::aardvark;
    using ControllerTest::ann, ControllerTest::bob, ControllerTest::cat;
    using ControllerTest::controller, ControllerTest::player, ControllerTest::sync;

    // The base fixture comes first; on its fatal failure the rest is skipped, since everything
    // below works on its library and controller.
    void SetUp() override {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        // Clears alert answers and presentations left by earlier tests, so the reveal test sees
        // only its own.
        appkit::TestAnswers::reset();
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerAlbumInterfaces(registry);
        registerTrackInterfaces(registry);
        registerArtistPlaylistInterfaces(registry);
        registerEditorInterfaces(registry);
        // The recording editors' statics are cleared before their classes are registered under the
        // interface names the browsers look up, so nothing from an earlier test is counted.
        RecordingEditor::fragments.clear();
        RecordingEditor::made.clear();
        registry.registerClass(LXTrackMetadataEditorViewController::interfaceName, [] {
            auto editor = std::make_shared<RecordingEditor>();
            RecordingEditor::made.push_back(editor);
            return editor;
        });
        RecordingSmartPlaylistEditor::edited.clear();
        RecordingSmartPlaylistEditor::made.clear();
        registry.registerClass("LXSmartPlaylistEditor", [] {
            auto editor = std::make_shared<RecordingSmartPlaylistEditor>();
            RecordingSmartPlaylistEditor::made.push_back(editor);
            return editor;
        });
        // The previous factory is kept for TearDown; the new one binds each analyzer the browsers
        // make to analyzerCalls_.
        previousFactory_ = setReplayGainAnalyzerFactory([this](const std::shared_ptr<LXLibrary> &over) {
            return std::make_shared<RecordingAnalyzer>(over, analyzerCalls_);
        });
        // Revealed and re-imported paths are appended under mutex_, the same lock actedOn and
        // forgetActions take to read and clear them.
        appkit::Workspace::shared().setSelectFileHandler([this](const foundation::URL &url) {
            const std::lock_guard guard(mutex_);
            revealed_.push_back(url.path());
        });
        LXCollection::setTrackReimporter(
            [this](const std::shared_ptr<LXCollection> &, const std::vector<foundation::URL> &urls) {
                const std::lock_guard guard(mutex_);
                for (const foundation::URL &url : urls)
                    reimported_.push_back(url.path());
            });
        // The "Target" playlist is the one playlist item actingItems follows; its rowid is kept so
        // actedOn and forgetActions can read and empty its entries.
        write([&](vantordb::Database &db) {
            db.execute("INSERT INTO playlist (title) VALUES ('Target');");
            target = *db.lastInsertRowid();
        });
        // Settled before the shell is made, so the library it is given already holds "Target".
        settle(*library);
        shell = std::make_shared<LXLibraryViewController>();
        shell->setLibrary(library);
        window = new appkit::Window;
        window->setContentViewController(shell);
        // A large window, so that each browser shows its items side by side.
        window->resize(1200, 800);
        // A fatal failure here ends SetUp; the tests then stop at their own fatal-failure check.
        ASSERT_TRUE(test_support::activate(window));
    }

    // Playback stops and editors are dismissed while the window still exists; the shell is
    // released and pending events run before the global hooks are restored and the base fixture is
    // torn down.
    void TearDown() override {
        player->stop();
        dismissEditors();
        if (window != nullptr) {
            window->close();
            delete window;
        }
        shell.reset();
        test_support::runUntilIdle();
        setReplayGainAnalyzerFactory(previousFactory_);
        appkit::Workspace::shared().setSelectFileHandler({});
        LXCollection::setTrackReimporter(nullptr);
        appkit::TestAnswers::reset();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(suppressPlaylistRemovalAlerts);
        ControllerTest::TearDown();
    }

    // The browser of the mode on screen, its split view's item when asked.
    template <typename Controller>
    std::shared_ptr<Controller> browser(std::int64_t mode, std::optional<std::size_t> item = std::nullopt) {
        bool shown = false;
        // Waits for the mode change's completion callback, failing the test if it never comes.
        shell->setWindowDisplayMode(mode, false, [&] { shown = true; });
        EXPECT_TRUE(test_support::runUntil([&] { return shown; }));
        // The shell's children are indexed by display mode, so mode 2 is its third child.
        std::shared_ptr<appkit::ViewController> child = shell->children().at(static_cast<std::size_t>(mode));
        if (item) {
            auto split = std::dynamic_pointer_cast<appkit::SplitViewController>(child);
            // A child that is not a split view yields null, which the check below reports with the
            // mode; callers turn a null browser into an empty Pane.
            child = split ? split->splitViewItems().at(*item)->viewController() : nullptr;
        }
        auto controller = std::dynamic_pointer_cast<Controller>(child);
        EXPECT_NE(controller, nullptr) << "mode " << mode;
        return controller;
    }

    // The tracks of the window's filtered collection whose column holds the value.
    Tracks filteredTracks(const std::string &column, std::int64_t value) {
        // The column name is joined into the SQL text and is only given as the fixed names
        // album_id and artist_id; the value is bound as ?1. Reading filtered_collection makes the
        // expectation follow what the window's filter lets through.
        return onLibrary(*library, [&](vantordb::Database &db) {
            const std::vector<std::int64_t> ids =
                db.prepare("SELECT track_id FROM filtered_collection WHERE " + column + " = ?1;")
                    ->bind(value, 1)
                    .column<std::int64_t>(0);
            return Tracks(ids.begin(), ids.end());
        });
    }
    // The snapshot taken before each command: the pane's own things when it has them, otherwise
    // every track of the library; actedOn counts as removed whatever is gone from it afterwards.
    Tracks existing(const Pane &pane) {
        if (pane.existing)
            return pane.existing();
        const std::vector<std::int64_t> all = allTracks();
        return Tracks(all.begin(), all.end());
    }
    std::int64_t trackOfEntry(std::int64_t entry) {
        // Uses front, so the entry is expected to exist.
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT track_id FROM playlist_entry WHERE id = ?1;")
                ->bind(entry, 1)
                .front<std::int64_t>();
        });
    }

    // A collection view's pane: items by the data source's identifiers.
    template <typename Controller>
    Pane collectionPane(Controller &controller, std::function<Tracks(std::int64_t)> tracksOf) {
        // The lambdas hold a reference to the controller and a raw pointer to its view, so the
        // pane is valid only while the shell keeps that browser.
        appkit::CollectionView *view = controller.collectionView();
        Pane pane;
        pane.view = view;
        // Scrolls the item to the vertical centre and lays the view out so its frame is current,
        // then moves the frame from content to viewport coordinates: an item at y 900 with the
        // visible area starting at y 700 lands at y 200.
        pane.rectOf = [&controller, view](std::int64_t id) -> std::optional<QRect> {
            const std::optional<appkit::IndexPath> path = controller.dataSource()->indexPath(id);
            if (!path)
                return std::nullopt;
            view->scrollToItems({*path}, appkit::CollectionViewScrollPosition::centeredVertically);
            view->layoutIfNeeded();
            const std::optional<QRectF> frame = view->frameForItem(*path);
            return frame ? std::optional(frame->translated(-view->visibleRect().topLeft()).toRect()) : std::nullopt;
        };
        pane.tracksOf = std::move(tracksOf);
        pane.menu = [view] { return view->menu(); };
        pane.hasClickedItem = [view] { return view->clickedIndexPath().has_value(); };
        return pane;
    }

    // A table's pane: items by the row they are found at.
    Pane tablePane(appkit::TableView &table, std::function<std::optional<int>(std::int64_t)> rowOf,
                   std::function<Tracks(std::int64_t)> tracksOf) {
        Pane pane;
        pane.view = &table;
        // The row is looked up anew on each call, so an item that has moved or gone since the last
        // call is still found or reported missing.
        pane.rectOf = [&table, rowOf = std::move(rowOf)](std::int64_t id) -> std::optional<QRect> {
            const std::optional<int> row = rowOf(id);
            if (!row)
                return std::nullopt;
            table.scrollRowToVisible(*row);
            return table.rectOfRow(*row);
        };
        pane.tracksOf = std::move(tracksOf);
        pane.menu = [&table] { return table.menu(); };
        // A clicked row of -1 means the table holds no clicked item.
        pane.hasClickedItem = [&table] { return table.clickedRow() != -1; };
        return pane;
    }

    // The centre of the item in the window, once the pane shows it.
    QPoint centreOf(const Pane &pane, std::int64_t id) {
        std::optional<QRect> rect;
        // Polls until the pane shows the item; on timeout the failure names the item and the
        // centre of an empty rectangle is used instead.
        EXPECT_TRUE(test_support::runUntil([&] {
            rect = pane.rectOf(id);
            return rect.has_value();
        })) << "item "
            << id << " is not shown";
        // Test events are sent to the window's handle, so the point is mapped from the viewport
        // into window coordinates.
        return pane.view->viewport()->mapTo(window, rect.value_or(QRect()).center());
    }

    void click(const Pane &pane, std::int64_t id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPoint centre = centreOf(pane, id);
        // The pointer is moved first so that hover state matches the click, as with a real mouse.
        QTest::mouseMove(window->windowHandle(), centre);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, modifiers, centre);
    }

    // Right-clicks the item: its menu opens, or none does (answered null).
    std::shared_ptr<appkit::Menu> openMenu(const Pane &pane, std::int64_t id) {
        const QPoint centre = centreOf(pane, id);
        QTest::mouseMove(window->windowHandle(), centre);
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, centre);
        pressed_ = centre;
        const std::shared_ptr<appkit::Menu> menu = pane.menu ? pane.menu() : nullptr;
        // A menu that exists but is not on screen counts as no menu, so a view that declines the
        // click answers null.
        return menu != nullptr && menu->qmenu()->isVisible() ? menu : nullptr;
    }
    // Closes the menu, choosing the item when given, as a person would; the press ends.
    void closeMenu(const Pane &pane, const std::shared_ptr<appkit::Menu> &menu,
                   const std::shared_ptr<appkit::MenuItem> &chosen) {
        // The menu is hidden before the chosen action is triggered, so the command runs with the
        // menu already closed, as after a real choice.
        if (menu != nullptr) {
            menu->qmenu()->hide();
            if (chosen != nullptr)
                chosen->qaction()->trigger();
        }
        // Waits until the view forgets its clicked item, then reactivates the window, which the
        // menu took from it, before the held press ends.
        EXPECT_TRUE(test_support::runUntil([&] { return !pane.hasClickedItem(); }));
        EXPECT_TRUE(test_support::activate(window));
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, pressed_);
    }

    // The menu's items that act, as paths of indexes (an item of a submenu after its parent's index); of the
    // playlist items, only the one of "Target". Removals come last, since they take the tracks away.
    static std::vector<std::vector<int>> actingItems(const appkit::Menu &menu,
                                                     const std::set<std::string> &untargeted) {
        // Removals are gathered apart and appended last, so that every other command still finds
        // the outlined tracks when it is chosen.
        std::vector<std::vector<int>> paths;
        std::vector<std::vector<int>> removals;
        for (int index = 0; index < menu.numberOfItems(); ++index) {
            const std::shared_ptr<appkit::MenuItem> item = menu.itemAtIndex(index);
            if (item->isSeparatorItem() || item->isHidden())
                continue;
            // A submenu is updated before it is read so that its items, such as one per playlist,
            // exist; of them only an enabled-action leaf titled "Target" is followed, at the path
            // {parent index, leaf index}.
            if (item->hasSubmenu()) {
                item->submenu()->update();
                const std::shared_ptr<appkit::Menu> &submenu = item->submenu();
                for (int inner = 0; inner < submenu->numberOfItems(); ++inner) {
                    const std::shared_ptr<appkit::MenuItem> leaf = submenu->itemAtIndex(inner);
                    if (!leaf->action().empty() && leaf->title() == "Target")
                        paths.push_back({index, inner});
                }
                continue;
            }
            // Items without an action, and those the pane marks as acting on no item, are skipped.
            if (item->action().empty() || untargeted.contains(item->action()))
                continue;
            (item->action().starts_with("delete") ? removals : paths).push_back({index});
        }
        paths.insert(paths.end(), removals.begin(), removals.end());
        // For a menu of play (0), separator (1), a playlist submenu (2) with "Target" at 3, and
        // delete (4), the result is {0}, {2, 3}, {4}.
        return paths;
    }
    static std::shared_ptr<appkit::MenuItem> itemAt(appkit::Menu &menu, const std::vector<int> &path) {
        // Resolves a path in a freshly opened menu by index, so it relies on each opening of the
        // same item's menu having the same layout; the submenu is updated again first.
        std::shared_ptr<appkit::MenuItem> item = menu.itemAtIndex(path[0]);
        if (path.size() > 1 && item != nullptr && item->hasSubmenu()) {
            item->submenu()->update();
            item = item->submenu()->itemAtIndex(path[1]);
        }
        return item;
    }

    // Everything the window's commands have done since the last call, as the tracks they acted on: tracks
    // played, added to "Target", given to the editor, re-read, revealed, analysed or removed.
    Tracks actedOn(const Tracks &before) {
        Tracks tracks;
        const auto add = [&](std::int64_t track) { tracks.insert(track); };
        // A file stem such as "track12" gives track 12; any other name gives -1, which then shows
        // up in the result and fails the comparison.
        const auto trackOfFile = [](const std::string &path) {
            const std::string name = std::filesystem::path(path).stem().string();
            return name.starts_with("track") ? std::stoll(name.substr(5)) : std::int64_t{-1};
        };
        if (const std::optional<LXPlayableItem> playing = player->nowPlaying()) {
            const std::optional<LXPlaySequenceOrigin> origin = controller->playSequenceOrigin();
            using Kind = LXPlaySequenceOrigin::Kind;
            // Playing from an album or artist origin counts every filtered track of that album or
            // artist rather than only the track now playing.
            if (origin && origin->kind == Kind::album)
                std::ranges::for_each(filteredTracks("album_id", origin->id), add);
            else if (origin && origin->kind == Kind::artist)
                std::ranges::for_each(filteredTracks("artist_id", origin->id), add);
            else
                add(playing->track);
        }
        // Every entry of "Target" counts, which is right only because forgetActions empties it
        // before each command.
        for (const std::int64_t track : sync([&](vantordb::Database &db) {
                 return db.prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = ?1;")
                     ->bind(target, 1)
                     .column<std::int64_t>(0);
             }))
            add(track);
        for (const std::string &fragment : RecordingEditor::fragments) {
            // Each recorded fragment is run against the track table, so only ids of existing
            // tracks are counted.
            for (const std::int64_t track : sync([&](vantordb::Database &db) {
                     return db.prepare("SELECT id FROM track WHERE id IN (" + fragment + ");")->column<std::int64_t>(0);
                 }))
                add(track);
        }
        {
            const std::lock_guard guard(mutex_);
            for (const std::string &path : reimported_)
                add(trackOfFile(path));
            for (const std::string &path : revealed_)
                add(trackOfFile(path));
        }
        // Analyzer calls become tracks: "albums" gives each album's filtered tracks,
        // "selectedTracks" the selection table as it stands now, and "albumsOfSelectedTracks" the
        // filtered tracks of each selected track's album.
        for (const AnalyzerCall &call : analyzerCalls_) {
            std::vector<std::int64_t> albums = call.albums;
            if (call.operation != "albums") {
                // The selection is read at this call, not when the analyzer was asked, so the
                // window's selection must not have changed in between.
                const std::vector<std::int64_t> selected =
                    ids(*library, "SELECT track_id FROM selection ORDER BY track_id;");
                if (call.operation == "selectedTracks") {
                    std::ranges::for_each(selected, add);
                    continue;
                }
                for (const std::int64_t track : selected)
                    albums.push_back(sync([&](vantordb::Database &db) {
                        return db.prepare("SELECT album_id FROM track WHERE id = ?1;")
                            ->bind(track, 1)
                            .front<std::int64_t>();
                    }));
            }
            for (const std::int64_t album : albums)
                std::ranges::for_each(filteredTracks("album_id", album), add);
        }
        // Tracks in the snapshot but not in the library now were removed: before {1, 2, 3, 4} and
        // now {1, 2, 3} gives 4.
        const std::vector<std::int64_t> now = allTracks();
        for (const std::int64_t track : before) {
            if (std::ranges::find(now, track) == now.end())
                add(track);
        }
        return tracks;
    }

    // Forgets what the commands did, so that the next one is seen alone.
    void forgetActions() {
        // The player is stopped and the test waits until it reports nothing playing, since actedOn
        // treats any playing track as the latest command's work.
        if (player->nowPlaying()) {
            player->stop();
            EXPECT_TRUE(test_support::runUntil([&] { return !player->nowPlaying().has_value(); }));
        }
        // Emptying "Target" goes through write, so the entries are gone from the database before
        // the next command is chosen.
        write([&](vantordb::Database &db) {
            db.prepare("DELETE FROM playlist_entry WHERE playlist_id = ?1;")->bind(target, 1).execute();
        });
        dismissEditors();
        RecordingEditor::fragments.clear();
        analyzerCalls_.clear();
        // Taken last, since only the two path lists below are shared with the handlers that fill
        // them.
        const std::lock_guard guard(mutex_);
        reimported_.clear();
        revealed_.clear();
    }

    void dismissEditors() {
        // A generic lambda, so one body serves both recording editor types' lists.
        const auto dismiss = [](auto &made) {
            for (const auto &weak : made) {
                if (const auto editor = weak.lock()) {
                    if (const auto presenting = editor->presentingViewController())
                        presenting->dismissViewController(editor);
                }
            }
            made.clear();
        };
        dismiss(RecordingEditor::made);
        dismiss(RecordingSmartPlaylistEditor::made);
        // Cleared with the editors, because the sidebar pane counts every recorded smart playlist
        // as acted on.
        RecordingSmartPlaylistEditor::edited.clear();
    }

    // Three rounds of library settling, collection draining and event processing, so that work one
    // of them starts for another has run before the next check.
    void settleAll() {
        for (int round = 0; round < 3; ++round) {
            settle(*library);
            drainCollection();
            test_support::runUntilIdle();
        }
    }

    // Right-clicks the item once for each item of its menu and chooses it: each enabled item acts on exactly
    // the outlined tracks (with `exactly` false, on some of them and nothing else); with `allEnabled`, every
    // item is enabled.
    void expectEveryItemActsOn(const Pane &pane, std::int64_t id, const Tracks &outlined, bool allEnabled, bool exactly,
                               const std::string &what) {
        // Uses the pane's own account of what was acted on when it has one, otherwise the
        // fixture's track-based one.
        const auto acted = [&](const Tracks &before) { return pane.actedOn ? pane.actedOn(before) : actedOn(before); };
        // The menu is opened once only to list its acting items, then closed without a choice;
        // every item is then chosen in a fresh opening of its own.
        std::shared_ptr<appkit::Menu> menu = openMenu(pane, id);
        ASSERT_NE(menu, nullptr) << what << ": no menu opened";
        const std::vector<std::vector<int>> paths = actingItems(*menu, pane.untargeted);
        closeMenu(pane, menu, nullptr);
        EXPECT_FALSE(paths.empty()) << what;
        for (const std::vector<int> &path : paths) {
            // Before each command, earlier effects are forgotten and the library settles, so that
            // the snapshot and the result belong to this command alone.
            forgetActions();
            settleAll();
            const Tracks before = existing(pane);
            menu = openMenu(pane, id);
            ASSERT_NE(menu, nullptr) << what;
            const std::shared_ptr<appkit::MenuItem> item = itemAt(*menu, path);
            ASSERT_NE(item, nullptr) << what;
            const std::string label = what + ", " + item->title() + " (" + item->action() + ")";
            const bool enabled = item->isEnabled();
            closeMenu(pane, menu, enabled ? item : nullptr);
            // A disabled item is not chosen; it fails the test only when every item is expected to
            // be enabled.
            if (!enabled) {
                EXPECT_FALSE(allEnabled) << label << " is disabled";
                continue;
            }
            Tracks done;
            // Waits until the command has done anything at all, then settles again and takes the
            // result anew, so that later effects of the same command are included.
            EXPECT_TRUE(test_support::runUntil([&] {
                settle(*library);
                done = acted(before);
                return !done.empty();
            })) << label
                << " did nothing";
            settleAll();
            done = acted(before);
            // Exactly: the same set as the outline. Otherwise the result must be a subset of the
            // outline; std::ranges::includes needs both sorted, which std::set guarantees.
            if (exactly)
                EXPECT_EQ(describe(done), describe(outlined)) << label;
            else
                EXPECT_TRUE(std::ranges::includes(outlined, done)) << label << " acted on " << describe(done);
        }
    }

    // The library window's root controller, which cases use to switch modes and select albums,
    // artists and playlists.
    std::shared_ptr<LXLibraryViewController> shell;
    appkit::Window *window = nullptr;
    // The rowid of the "Target" playlist made in SetUp.
    std::int64_t target = 0;

private:
    // The analyzer factory in force before SetUp, put back in TearDown.
    LXReplayGainAnalyzerFactory previousFactory_;
    // Appended to by every RecordingAnalyzer and read and cleared by the fixture, without the
    // mutex.
    std::vector<AnalyzerCall> analyzerCalls_;
    // Guards reimported_ and revealed_, which the workspace and collection handlers fill.
    std::mutex mutex_;
    std::vector<std::string> reimported_;
    std::vector<std::string> revealed_;
    // Where the right button went down in openMenu; closeMenu releases it there.
    QPoint pressed_;
};

// Takes the first set by value so that it can return the union without changing the caller's set.
Tracks unite(Tracks a, const Tracks &b) {
    a.insert(b.begin(), b.end());
    return a;
}

// The two items are selected first, so the clicked item is right-clicked while another selection
// exists and must still act alone.
TEST_P(ContextualMenuTest, EveryItemActsOnTheClickedItemOrTheSelectionItIsIn) {
    const Pane pane = GetParam().show(*this);
    ASSERT_FALSE(HasFatalFailure());
    click(pane, pane.first);
    click(pane, pane.second, Qt::ControlModifier);
    settleAll();

    // Outside the selection: the clicked item alone.
    const Tracks clickedTracks = pane.tracksOf(pane.clicked);
    // Every item must be enabled for a lone item, and act on its tracks exactly.
    expectEveryItemActsOn(pane, pane.clicked, clickedTracks, true, true, "an unselected item");

    // A removal takes the clicked item away: the next clicks wait until the list no longer shows it.
    if (!std::ranges::includes(existing(pane), clickedTracks)) {
        EXPECT_TRUE(test_support::runUntil([&] { return !pane.rectOf(pane.clicked).has_value(); }));
        settleAll();
    }

    // One of two selected items: both.
    click(pane, pane.first);
    click(pane, pane.second, Qt::ControlModifier);
    settleAll();
    // Whichever kind of view the pane has, exactly two items must be selected.
    if (auto *collection = dynamic_cast<appkit::CollectionView *>(pane.view)) {
        EXPECT_EQ(collection->selectionIndexPaths().size(), 2u);
    }
    if (auto *table = dynamic_cast<appkit::TableView *>(pane.view)) {
        EXPECT_EQ(table->selectedRowIndexes().size(), 2u);
    }
    // For an item in the selection, the expected outline is both items' tracks; not every item has
    // to be enabled, and a pane that acts on its first item only is checked by subset.
    expectEveryItemActsOn(pane, pane.first, unite(pane.tracksOf(pane.first), pane.tracksOf(pane.second)), false,
                          pane.wholeSelection, "a selected item");
}

// No file manager can be started here (no session bus, and no handler of folders on this platform): the
// reveal command of every browser that has one says so in an alert on the window instead of only logging it.
TEST_P(ContextualMenuTest, ShowInFileManagerSaysWhenTheFolderCannotBeShown) {
    const Pane pane = GetParam().show(*this);
    ASSERT_FALSE(HasFatalFailure());
    // The select-file handler is cleared so the workspace takes its own path instead of recording
    // the URL.
    appkit::Workspace::shared().setSelectFileHandler({});
    std::shared_ptr<appkit::Menu> menu = openMenu(pane, pane.clicked);
    ASSERT_NE(menu, nullptr);
    std::shared_ptr<appkit::MenuItem> reveal;
    // The reveal item is found by its action, since its title is not relied on.
    for (int index = 0; index < menu->numberOfItems(); ++index) {
        if (menu->itemAtIndex(index)->action() == "showTrackInFinderContextualAction:")
            reveal = menu->itemAtIndex(index);
    }
    // A browser without the item, or with it hidden, must be one of the three named; the menu is
    // closed and the test ends.
    if (reveal == nullptr || reveal->isHidden()) {
        // The browsers of albums, artists and playlists offer no file to reveal.
        const std::string name = GetParam().name;
        EXPECT_TRUE(name == "AlbumGrid" || name == "ArtistList" || name == "PlaylistSidebar") << name;
        closeMenu(pane, menu, nullptr);
        return;
    }
    EXPECT_TRUE(reveal->isEnabled());
    // An empty answer is queued for the alert the reveal is expected to present.
    appkit::TestAnswers::answerNext({});
    closeMenu(pane, menu, reveal);
    const auto told = [] {
        for (const appkit::TestAnswers::Presentation &presentation : appkit::TestAnswers::presentations()) {
            if (presentation.messageText == "The folder could not be shown.")
                return std::optional(presentation);
        }
        return std::optional<appkit::TestAnswers::Presentation>();
    };
    // Polls until an alert with that message has been presented; a timeout reports how many were
    // presented and the last one's text.
    ASSERT_TRUE(test_support::runUntil([&] {
        settle(*library);
        return told().has_value();
    })) << appkit::TestAnswers::presentations().size()
        << " presented, the last: "
        << (appkit::TestAnswers::presentations().empty() ? ""
                                                         : appkit::TestAnswers::presentations().back().messageText);
    // The alert is shown as a sheet on the window, and its details quote a path starting at the
    // root.
    EXPECT_TRUE(told()->asSheet);
    EXPECT_NE(told()->informativeText.find("“/"), std::string::npos) << told()->informativeText;
}

// Each case switches the window to its browser, builds its Pane and names the item clicked alone
// and the two selected ones; a browser that cannot be reached gives an empty Pane.
const Case cases[] = {
    {"AlbumGrid",
     [](ContextualMenuTest &test) {
         // Mode 0, first split item: the album grid, whose items stand for their albums' filtered
         // tracks.
         auto grid = test.browser<LXAlbumViewController>(0, 0);
         if (!grid)
             return Pane{};
         Pane pane =
             test.collectionPane(*grid, [&test](std::int64_t album) { return test.filteredTracks("album_id", album); });
         // On the title under the artwork: a press on the artwork of a tile under the pointer is its play
         // button's.
         pane.rectOf = [rectOf = pane.rectOf](std::int64_t album) -> std::optional<QRect> {
             const std::optional<QRect> tile = rectOf(album);
             return tile ? std::optional(QRect(tile->left(), tile->bottom() - 30, tile->width(), 20)) : std::nullopt;
         };
         pane.clicked = test.beta;
         pane.first = test.alpha;
         pane.second = test.aardvark;
         return pane;
     }},
    {"AlbumDetail",
     [](ContextualMenuTest &test) {
         auto detail = test.browser<LXAlbumDetailViewController>(0, 1);
         if (!detail)
             return Pane{};
         // With alpha and beta selected in the shell, the detail lists tracks of both, among them
         // a1, a2 and b1.
         test.shell->selectAlbums({test.alpha, test.beta}, std::nullopt);
         Pane pane = test.collectionPane(*detail, [](std::int64_t track) { return Tracks{track}; });
         pane.clicked = test.b1;
         pane.first = test.a1;
         pane.second = test.a2;
         return pane;
     }},
    {"TrackTable",
     [](ContextualMenuTest &test) {
         // Mode 1 has no split view; its table finds a track's row itself.
         auto table = test.browser<LXTrackViewController>(1);
         if (!table)
             return Pane{};
         Pane pane = test.tablePane(
             *table->tableView(), [table = table.get()](std::int64_t track) { return table->rowOfTrack(track); },
             [](std::int64_t track) { return Tracks{track}; });
         pane.clicked = test.b1;
         pane.first = test.a1;
         pane.second = test.a2;
         return pane;
     }},
    {"ArtistList",
     [](ContextualMenuTest &test) {
         // Mode 2, first split item: artists stand for their filtered tracks.
         auto list = test.browser<LXArtistViewController>(2, 0);
         if (!list)
             return Pane{};
         Pane pane = test.collectionPane(
             *list, [&test](std::int64_t artist) { return test.filteredTracks("artist_id", artist); });
         pane.clicked = test.bob;
         pane.first = test.ann;
         pane.second = test.cat;
         return pane;
     }},
    {"ArtistDetail",
     [](ContextualMenuTest &test) {
         auto detail = test.browser<LXArtistDetailViewController>(2, 1);
         if (!detail)
             return Pane{};
         // With ann and cat selected, the detail lists tracks of both, among them a1, a2 and c1.
         test.shell->selectArtists({test.ann, test.cat}, std::nullopt);
         Pane pane = test.collectionPane(*detail, [](std::int64_t track) { return Tracks{track}; });
         pane.clicked = test.c1;
         pane.first = test.a1;
         pane.second = test.a2;
         return pane;
     }},
    // Its items are playlists by their ids and smart playlists by their negated ids; its commands play,
    // edit and remove them.
    {"PlaylistSidebar",
     [](ContextualMenuTest &test) {
         auto sidebar = test.browser<LXPlaylistViewController>(3, 0);
         if (!sidebar)
             return Pane{};
         // Its removal asks first (the alert is the sidebar's own tests'); here only its target counts.
         foundation::UserDefaults::standardUserDefaults().setBool(true, suppressPlaylistRemovalAlerts);
         // A positive id names a playlist and a negative one a smart playlist: -2 becomes smart
         // playlist 2.
         const auto container = [](std::int64_t id) {
             return id > 0 ? LXPlaylistContainer::playlist(id) : LXPlaylistContainer::smartPlaylist(-id);
         };
         appkit::CollectionView *view = sidebar->collectionView();
         Pane pane;
         pane.view = view;
         // Unlike collectionPane, this does not scroll, so the item must already be visible.
         pane.rectOf = [sidebar = sidebar.get(), view, container](std::int64_t id) -> std::optional<QRect> {
             const std::optional<appkit::IndexPath> path = sidebar->dataSource()->indexPath(container(id));
             const std::optional<QRectF> frame = path ? view->frameForItem(*path) : std::nullopt;
             return frame ? std::optional(frame->translated(-view->visibleRect().topLeft()).toRect()) : std::nullopt;
         };
         // Items stand for themselves, so the outline is a set of playlist and negated smart
         // playlist ids.
         pane.tracksOf = [](std::int64_t id) { return Tracks{id}; };
         pane.menu = [view] { return view->menu(); };
         pane.hasClickedItem = [view] { return view->clickedIndexPath().has_value(); };
         // All playlists by id and all smart playlists by negated id, the sidebar's counterpart of
         // every track.
         pane.existing = [&test] {
             Tracks ids;
             test.sync([&](vantordb::Database &db) {
                 for (const std::int64_t id : db.prepare("SELECT id FROM playlist;")->column<std::int64_t>(0))
                     ids.insert(id);
                 for (const std::int64_t id : db.prepare("SELECT id FROM smart_playlist;")->column<std::int64_t>(0))
                     ids.insert(-id);
             });
             return ids;
         };
         // Acted on: the playlist or smart playlist now playing from, every smart playlist opened
         // in the editor, and every item present before but gone now.
         pane.actedOn = [&test, existing = pane.existing](const Tracks &before) {
             Tracks ids;
             const std::optional<LXPlaySequenceOrigin> origin = test.controller->playSequenceOrigin();
             if (test.player->nowPlaying() && origin) {
                 if (origin->kind == LXPlaySequenceOrigin::Kind::playlist)
                     ids.insert(origin->id);
                 else if (origin->kind == LXPlaySequenceOrigin::Kind::smartPlaylist)
                     ids.insert(-origin->id);
             }
             for (const std::int64_t edited : RecordingSmartPlaylistEditor::edited)
                 ids.insert(-edited);
             std::ranges::set_difference(before, existing(), std::inserter(ids, ids.end()));
             return ids;
         };
         // Making a new playlist or smart playlist acts on no item, so actingItems skips those
         // commands.
         pane.untargeted = {"newPlaylist:", "newSmartPlaylist:"};
         // Play and edit take only the first selected item, so the selection check only asks for a
         // subset.
         pane.wholeSelection = false;
         // Smart playlist 1 is clicked alone; playlist 1 and smart playlist 2 are selected.
         pane.clicked = -1;
         pane.first = 1;
         pane.second = -2;
         return pane;
     }},
    {"PlaylistDetail",
     [](ContextualMenuTest &test) {
         auto detail = test.browser<LXPlaylistDetailViewController>(3, 1);
         if (!detail)
             return Pane{};
         // Playlist 1 is selected so the detail lists its entries, e1 to e3 among them.
         test.shell->selectPlaylist(1, std::nullopt);
         Pane pane = test.tablePane(
             *detail->trackTableView(),
             [detail = detail.get()](std::int64_t entry) -> std::optional<int> {
                 // An entry's row is its position among the snapshot's identifiers: entries {7, 9,
                 // 12} put 9 at row 1.
                 const std::vector<std::int64_t> entries = detail->dataSource()->snapshot().itemIdentifiers();
                 const auto found = std::ranges::find(entries, entry);
                 return found == entries.end() ? std::nullopt
                                               : std::optional(static_cast<int>(found - entries.begin()));
             },
             [&test](std::int64_t entry) { return Tracks{test.trackOfEntry(entry)}; });
         pane.clicked = test.e1;
         pane.first = test.e2;
         pane.second = test.e3;
         return pane;
     }},
    {"SmartPlaylistTable",
     [](ContextualMenuTest &test) {
         // Switches to mode 3; the returned controller is not needed, since the smart playlist's
         // table is found through the split view below.
         test.browser<appkit::ViewController>(3);
         test.shell->selectSmartPlaylist(1, std::nullopt);
         auto split = std::dynamic_pointer_cast<LXPlaylistAndDetailSplitViewController>(test.shell->children().at(3));
         std::shared_ptr<LXSmartPlaylistDetailViewController> detail;
         // The split view shows the smart playlist's table once the sidebar's selection has reached it.
         EXPECT_TRUE(test_support::runUntil([&] {
             detail = split ? std::dynamic_pointer_cast<LXSmartPlaylistDetailViewController>(
                                  split->smartPlaylistDetailSplitViewItem()->viewController())
                            : nullptr;
             return detail && detail->isViewLoaded() && detail->tableView() != nullptr &&
                    detail->tableView()->isVisible();
         }));
         if (!detail || detail->tableView() == nullptr)
             return Pane{};
         Pane pane = test.tablePane(
             *detail->tableView(), [detail = detail.get()](std::int64_t track) { return detail->rowOfTrack(track); },
             [](std::int64_t track) { return Tracks{track}; });
         // Smart playlist 1's table must show c1, b2 and a3.
         pane.clicked = test.c1;
         pane.first = test.b2;
         pane.second = test.a3;
         return pane;
     }},
};

// Each instance is named after its case, so case names must stay valid test name characters and
// unique.
INSTANTIATE_TEST_SUITE_P(Browsers, ContextualMenuTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
