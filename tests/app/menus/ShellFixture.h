#pragma once

// The program as its user meets it, in the test's process: LXSetUpApplication(), the application delegate's
// launch with a folder of generated, tagged audio files handed to it (imported by the real importer into the
// program's own collection), one library window with its browsers, its player on a virtual device, and the
// main menu. Helpers find and choose menu items as a click does (the menus along the way opened, so brought up
// to date by their delegates and validated, then the item's QAction fired).

#include "tests/app/LXAppDelegateFixture.h"

#include "app/LXAppDelegate.h"
#include "app/LXApplicationSetup.h"
#include "app/LXLibraryViewController.h"
#include "app/LXLibraryWindowController.h"

#include "ui/artists-playlists/LXPlaylistViewController.h"
#include "ui/tracks/LXSmartPlaylistDetailViewController.h"
#include "ui/tracks/LXTrackViewController.h"

#include "engine/files/KMRAudioFile.h"
#include "engine/files/KMRAudioMetadata.h"
#include "library/LXLibrary.h"
#include "library/LXSmartPlaylist.h"
#include "library/LXSmartPlaylistSelectionCriteria.h"
#include "library/LXTrackLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/UITest.h"

#include <QKeySequence>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell_tests {

// One generated file: its tags, and its name in the music folder.
struct GeneratedTrack {
    std::string title;
    std::string artist;
    std::string album;
    int number = 0;
    std::string fileName() const { return title + ".wav"; }
};

// Titles, artists and albums in three different orders.
inline const std::vector<GeneratedTrack> &generatedTracks() {
    static const std::vector<GeneratedTrack> tracks = {
        {"Amber", "Delta Band", "First Light", 1},   {"Birch", "Alpha Choir", "First Light", 2},
        {"Cedar", "Charlie Trio", "First Light", 3}, {"Dune", "Bravo Duo", "Second Wind", 1},
        {"Elm", "Echo Five", "Second Wind", 2},      {"Fern", "Alpha Choir", "Second Wind", 3},
    };
    return tracks;
}

// Rewrites the file's tags with our own audio-file classes; answers whether it could.
inline bool retagFile(const std::filesystem::path &path, const std::string &title, const std::string &artist,
                      const std::string &album, int number) {
    foundation::NSErrorPtr error;
    const std::shared_ptr<KMRAudioFile> file =
        KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string()), &error);
    if (file == nullptr)
        return false;
    file->metadata()->setTitle(title);
    file->metadata()->setArtist(artist);
    file->metadata()->setAlbumTitle(album);
    file->metadata()->setTrackNumber(number);
    return file->writeMetadata(&error);
}

// Twenty seconds of a mono WAVE file at 8 kHz, tagged with our own audio-file classes; answers whether it was.
inline bool writeTaggedFile(const std::filesystem::path &path, const GeneratedTrack &track) {
    audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(audio_fixtures::Signal(160000, 1, 16), 1, 16, 8000));
    return retagFile(path, track.title, track.artist, track.album, track.number);
}

class ShellTest : public app_tests::AppDelegateTest {
protected:
    static void SetUpTestSuite() {
        AppDelegateTest::SetUpTestSuite();
        // Made once, the default again for every suite: the base makes its own device the default each time.
        static const AudioObjectID pacedDevice = [] {
            LXSetUpApplication();
            // Playing in real time, so that a track plays for as long as it lasts, with a volume and a mute.
            coreaudio::VirtualOutputDevice::Configuration configuration;
            configuration.name = "Paced Output";
            configuration.uid = "org.lyrafon.PacedOutput";
            configuration.paced = true;
            configuration.controlElements = {0};
            // Never removed: players may still hold it while the process ends.
            static auto *device = new std::shared_ptr<coreaudio::VirtualOutputDevice>(
                coreaudio::VirtualOutputDevice::make(configuration));
            coreaudio::AudioDeviceRegistry::shared().addDevice(*device);
            return (*device)->objectID();
        }();
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(pacedDevice);
    }

    void SetUp() override {
        AppDelegateTest::SetUp();
        appkit::TestAnswers::setAnswersRequired(true);
        music = folder.path() / "music";
        std::filesystem::create_directories(music);
        for (const GeneratedTrack &track : generatedTracks())
            ASSERT_TRUE(writeTaggedFile(music / track.fileName(), track)) << track.title;
    }

    void TearDown() override {
        appkit::Workspace::shared().setSelectFileHandler(nullptr);
        trackTable.reset();
        libraryViewController.reset();
        windowController.reset();
        library.reset();
        AppDelegateTest::TearDown();
    }

    // Launches the program with the music folder handed to it, waits for its window to show every generated
    // track, and runs the body in the running program.
    void runWithLibrary(const std::function<void()> &body) {
        runApplication(
            [&] {
                if (waitForWindow())
                    body();
            },
            {foundation::URL::fileURL(music.string(), true)});
    }

    bool waitForWindow() {
        const bool shown = test_support::runUntil([&] {
            return !delegate->windowControllers().empty() && delegate->windowControllers().front()->window() &&
                   delegate->windowControllers().front()->window()->isVisible();
        });
        EXPECT_TRUE(shown) << "no library window";
        if (!shown)
            return false;
        windowController = delegate->windowControllers().front();
        library = windowController->library();
        libraryViewController = std::dynamic_pointer_cast<LXLibraryViewController>(window()->contentViewController());
        trackTable = std::dynamic_pointer_cast<LXTrackViewController>(libraryViewController->children().at(1));
        EXPECT_TRUE(test_support::activate(window()));
        const bool imported =
            test_support::runUntil([&] { return sortedTracks().size() == importedTracks; }, std::chrono::seconds(60));
        EXPECT_TRUE(imported) << "the library lists " << sortedTracks().size() << " tracks";
        return imported && trackTable != nullptr;
    }

    appkit::Window *window() const { return windowController->window(); }
    appkit::Menu &mainMenu() const { return *appkit::Application::shared().mainMenu(); }

    // The window library's sorted tracks.
    std::vector<std::int64_t> sortedTracks() const {
        return library->databaseQueue()->sync(
            [&](vantordb::Database &db) { return library->trackLibrary()->sortedTracks(db); });
    }
    // A query's first column on the collection's connection.
    template <typename T = std::int64_t>
    std::vector<T> collectionColumn(const std::string &sql) const {
        return collection->databaseQueue()->sync([&](vantordb::Database &db) { return db.prepare(sql)->column<T>(0); });
    }
    std::int64_t trackNamed(const std::string &title) const {
        const std::vector<std::int64_t> ids = collection->databaseQueue()->sync([&](vantordb::Database &db) {
            return db.prepare("SELECT id FROM track WHERE title = ?1;")->bind(title, 1).column<std::int64_t>(0);
        });
        EXPECT_EQ(ids.size(), 1u) << title;
        return ids.empty() ? -1 : ids.front();
    }

    // The track mode on screen with every row of the library's sorted list shown.
    void showTracks() {
        libraryViewController->setWindowDisplayMode(1, false);
        ASSERT_TRUE(test_support::runUntil([&] {
            return trackTable->isViewLoaded() && trackTable->tableView() != nullptr && shownTracks() == sortedTracks();
        })) << "the track table never showed the library's tracks";
    }
    LXTrackTableView &table() const { return *trackTable->tableView(); }
    std::vector<std::int64_t> shownTracks() const {
        return trackTable->dataSource() ? trackTable->dataSource()->snapshot().itemIdentifiers()
                                        : std::vector<std::int64_t>{};
    }
    int rowOf(std::int64_t track) const { return trackTable->rowOfTrack(track).value_or(-1); }
    std::vector<std::int64_t> tracksOfRows(const std::vector<int> &rows) const {
        std::vector<std::int64_t> tracks;
        for (int row : rows)
            tracks.push_back(trackTable->trackOfRow(row).value_or(-1));
        return tracks;
    }
    void selectRows(const appkit::IndexSet &rows) {
        table().selectRowIndexes(rows, false);
        table().setFocus();
        test_support::runUntilIdle();
    }
    // The library's selection table, once the writes queued before have run.
    std::vector<std::int64_t> librarySelection() const { return library->selectedTracks(); }

    std::shared_ptr<appkit::SplitViewController> playlistBrowser() const {
        return std::dynamic_pointer_cast<appkit::SplitViewController>(libraryViewController->children().at(3));
    }
    std::shared_ptr<LXPlaylistViewController> sidebar() const {
        return std::dynamic_pointer_cast<LXPlaylistViewController>(
            playlistBrowser()->splitViewItems().at(0)->viewController());
    }
    std::shared_ptr<appkit::ViewController> playlistDetail() const {
        return playlistBrowser()->splitViewItems().at(1)->viewController();
    }

    // The completion of a transaction that made a row: the row id, kept negated until the commit, is made
    // positive by it.
    static LXCollection::TransactionCompletionHandler committed(std::shared_ptr<std::atomic<std::int64_t>> made) {
        return [made](const LXCollection::TransactionResult &result) {
            EXPECT_TRUE(result.isSuccess());
            made->store(-made->load());
        };
    }
    // A smart playlist of every track, in title order, made in the collection.
    std::int64_t makeSmartPlaylist(const std::string &title) {
        auto made = std::make_shared<std::atomic<std::int64_t>>(0);
        collection->performAsynchronousTransaction(
            [made, title](vantordb::Database &db) {
                db.prepare("INSERT INTO smart_playlist (title, maximum_results, selection_criterion, "
                           "automatically_updates) VALUES (?1, 1000, ?2, 1);")
                    ->bind(title, 1)
                    .bind(static_cast<std::int64_t>(LXSmartPlaylistSelectionCriteria::title), 2)
                    .execute();
                const std::int64_t id = db.lastInsertRowid().value_or(-1);
                LXSmartPlaylist::updateEntries(id, false, db);
                made->store(-id);
                return vantordb::Database::TransactionCompletion::commit;
            },
            committed(made));
        EXPECT_TRUE(test_support::runUntil([&] { return *made > 0; }));
        return *made;
    }
    // A playlist made in the collection, with the tracks as its entries.
    std::int64_t makePlaylist(const std::string &title, const std::vector<std::int64_t> &tracks = {}) {
        auto made = std::make_shared<std::atomic<std::int64_t>>(0);
        collection->performAsynchronousTransaction(
            [made, title, tracks](vantordb::Database &db) {
                db.prepare("INSERT INTO playlist (title) VALUES (?1);")->bind(title, 1).execute();
                const std::int64_t id = db.lastInsertRowid().value_or(-1);
                std::int64_t position = 1;
                for (std::int64_t track : tracks)
                    db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, ?2, ?3);")
                        ->bind(track, 1)
                        .bind(position++, 2)
                        .bind(id, 3)
                        .execute();
                made->store(-id);
                return vantordb::Database::TransactionCompletion::commit;
            },
            committed(made));
        EXPECT_TRUE(test_support::runUntil([&] { return *made > 0; }));
        return *made;
    }
    std::vector<std::int64_t> entriesOf(std::int64_t playlist) const {
        return collectionColumn("SELECT track_id FROM playlist_entry WHERE playlist_id = " + std::to_string(playlist) +
                                " ORDER BY position;");
    }

    // The view controller of the class that the presenter shows (a sheet, a popover), or null.
    template <typename Controller>
    std::shared_ptr<Controller> presented(appkit::ViewController &presenter) const {
        for (const std::shared_ptr<appkit::ViewController> &controller : presenter.presentedViewControllers()) {
            if (auto found = std::dynamic_pointer_cast<Controller>(controller))
                return found;
        }
        return nullptr;
    }

    LXPlayer &player() const { return *library->playerController()->player(); }
    std::optional<std::int64_t> playingTrack() const {
        const std::optional<LXPlayableItem> item = player().nowPlaying();
        return item ? std::optional(item->track) : std::nullopt;
    }
    bool waitUntilPlaying(std::int64_t track) const {
        return test_support::runUntil([&] { return playingTrack() == track && player().isPlaying(); },
                                      std::chrono::seconds(20));
    }

    // Main-menu items by the titles of the menus that lead to them and their action.
    static appkit::Menu *submenuTitled(appkit::Menu &menu, const std::string &title) {
        for (const std::shared_ptr<appkit::MenuItem> &item : menu.items()) {
            if (item->hasSubmenu() && item->submenu()->title() == title)
                return item->submenu().get();
        }
        return nullptr;
    }
    appkit::Menu *menuAt(const std::string &path) const {
        appkit::Menu *menu = &mainMenu();
        std::size_t start = 0;
        while (menu != nullptr && start <= path.size()) {
            const std::size_t end = path.find('/', start);
            menu = submenuTitled(*menu, path.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return menu;
    }
    static std::shared_ptr<appkit::MenuItem> itemWithAction(appkit::Menu &menu, const std::string &action,
                                                            std::optional<std::int64_t> represented = std::nullopt) {
        for (const std::shared_ptr<appkit::MenuItem> &item : menu.items()) {
            if (item->action() == action && (!represented || item->representedObject().asInt64() == represented))
                return item;
        }
        return nullptr;
    }

    // Opens the menus along the path (each brought up to date, as opening does), then fires the item of the
    // action as a click does; answers whether the item was there and enabled.
    bool choose(const std::string &path, const std::string &action,
                std::optional<std::int64_t> represented = std::nullopt) {
        appkit::Menu *menu = &mainMenu();
        menu->update();
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = path.find('/', start);
            menu = submenuTitled(*menu, path.substr(start, end - start));
            if (menu == nullptr)
                return false;
            menu->update();
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        const std::shared_ptr<appkit::MenuItem> item = itemWithAction(*menu, action, represented);
        if (item == nullptr || !item->isEnabled() || item->isHidden())
            return false;
        item->qaction()->trigger();
        return true;
    }

    // A right-click on the point of the window: the view's contextual menu opens there.
    void pressRight(QPoint point) {
        rightClicked_ = point;
        QTest::mousePress(window()->windowHandle(), Qt::RightButton, {}, point);
    }
    // Chooses the item of the open contextual menu (or of one of its submenus), as a click does: the menu
    // closes and the item fires; then waits for the menu's view to have let go of its clicked item.
    bool chooseInContextMenu(appkit::Menu &menu, const std::function<bool()> &released, appkit::Menu &itemMenu,
                             const std::string &action, std::optional<std::int64_t> represented = std::nullopt) {
        if (!menu.qmenu()->isVisible())
            return false;
        if (&itemMenu != &menu)
            itemMenu.update();
        const std::shared_ptr<appkit::MenuItem> item = itemWithAction(itemMenu, action, represented);
        const bool enabled = item != nullptr && item->isEnabled() && !item->isHidden();
        menu.qmenu()->hide();
        if (enabled)
            item->qaction()->trigger();
        EXPECT_TRUE(test_support::runUntil(released));
        EXPECT_TRUE(test_support::activate(window()));
        QTest::mouseRelease(window()->windowHandle(), Qt::RightButton, {}, rightClicked_);
        return enabled;
    }

    // The middle of a track table cell, in the window's coordinates.
    QPoint cellPoint(int row) const {
        const QRect rect = table().visualRect(table().model()->index(row, table().columnWithIdentifier("title")));
        return table().viewport()->mapTo(window(), rect.center());
    }
    // Right-clicks the row and chooses the track actions menu's item.
    bool chooseForRow(int row, const std::string &action, std::optional<std::int64_t> playlist = std::nullopt) {
        appkit::Menu &menu = *libraryViewController->trackActionsContextMenu();
        pressRight(cellPoint(row));
        EXPECT_TRUE(menu.qmenu()->isVisible()) << "no menu over row " << row;
        EXPECT_EQ(table().clickedRow(), row);
        appkit::Menu &itemMenu =
            playlist ? *menu.itemWithTag(LXLibraryViewController::addToPlaylistItemTag)->submenu() : menu;
        return chooseInContextMenu(
            menu, [&] { return table().clickedRow() == -1; }, itemMenu, action, playlist);
    }

    std::filesystem::path music;
    // The tracks of the files that SetUp writes into the music folder, all of which the launch imports.
    std::size_t importedTracks = generatedTracks().size();
    std::shared_ptr<LXLibraryWindowController> windowController;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXLibraryViewController> libraryViewController;
    std::shared_ptr<LXTrackViewController> trackTable;

private:
    QPoint rightClicked_;
};

} // namespace shell_tests
