// The view switch of a library window over a generated library of 100,000 tracks (8,000 albums, 2,000
// artists, 100 playlists, names made of words) in a 1280 × 800 window on Qt's offscreen platform: the real
// window controller with its content controller, browsers, toolbar and player (on a virtual device), one
// track selected in the window's library and a playlist selected in the playlist list. Each mode is chosen
// as the View menu's items choose it (their actions sent to the content controller, the cross-fade on) and
// timed until its browser is on screen with every pane laid out and its selection placed (the album grid
// and the album's tracks, the track table's row, the artist grid and the artist's tracks, the playlist and
// its entries), and the content area drawn once. The fade's picture of the old page, taken before the
// change, and its first frame are counted; the rest of the fade runs on after that and is not waited for.
//
// The reference is the first showing of each mode in the same run: tracks, artists and playlists by the same
// switch from the album grid the window opens with; albums, shown first as the window opens, from the
// window's show. Then the modes are switched round in turn, each showing timed.
// ratio = switch / first showing (target: every switch at most 50 ms).

#include "bench/support/SQLiteStartup.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryViewController.h"
#include "app/LXLibraryViewModeToolbarItem.h"
#include "app/LXLibraryWindowController.h"
#include "app/LXPlaybackControlsToolbarItem.h"
#include "app/LXPlayerStatusViewController.h"
#include "app/LXSearchToolbarItem.h"
#include "app/LXTrackSequencingControlsToolbarItem.h"
#include "app/LXUserDefaults.h"

#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"
#include "ui/editors/LXEditorInterfaces.h"
#include "ui/tracks/LXTrackInterfaces.h"
#include "ui/tracks/LXTrackViewController.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/Window.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"

#include "bench/support/RawSQLite.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace {

using bench_support::check;
using bench_support::exec;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 100'000;
constexpr int kAlbums = 8'000;
constexpr int kArtists = 2'000;
constexpr int kPlaylists = 100;
// Every round shows the four modes once, in this order, after the window opened with the album grid.
constexpr std::array<std::int64_t, 4> kOrder = {1, 2, 3, 0};
constexpr int kRounds = 6;
constexpr double kTargetMilliseconds = 50;

constexpr std::array<const char *, 4> kModeNames = {"albums", "tracks", "artists", "playlists"};
constexpr std::array<const char *, 4> kModeSelectors = {
    "selectAlbumViewMode:", "selectTrackViewMode:", "selectArtistViewMode:", "selectPlaylistViewMode:"};

constexpr std::array<const char *, 32> words = {
    "love", "night",  "blue",  "river",  "summer", "heart", "fire",   "dream", "golden", "shadow", "morning",
    "rain", "silver", "dance", "winter", "ocean",  "wild",  "broken", "city",  "road",   "garden", "stars",
    "moon", "velvet", "paper", "glass",  "echo",   "storm", "light",  "sweet", "stone",  "violet"};

std::string capitalized(std::string word) {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A library file with the collection's schema and triggers, filled once through the C API.
class GeneratedLibrary {
public:
    GeneratedLibrary() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-view-switch-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        folder_ = pattern;
        static std::filesystem::path *removedAtExit = nullptr;
        removedAtExit = new std::filesystem::path(folder_);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*removedAtExit, ignored);
        });
        ::setenv("TMPDIR", folder_.c_str(), 1);
        std::make_shared<LXCollection>()->open(url());
        fill();
        collection = std::make_shared<LXCollection>();
        collection->open(url());
    }

    foundation::URL url() const { return foundation::URL::fileURL((folder_ / "library.sqlite").string()); }

    std::shared_ptr<LXCollection> collection;
    // What the window shows selected: a track half-way down the library (with its album and artist), and a
    // playlist.
    const std::int64_t selectedTrack = kTracks / 2 + 1;
    const std::int64_t selectedAlbum = (selectedTrack - 1) % kAlbums + 1;
    const std::int64_t selectedArtist = (selectedAlbum - 1) % kArtists + 1;
    const std::int64_t selectedPlaylist = kPlaylists / 2;

private:
    void fill() {
        sqlite3 *db = nullptr;
        check(db, sqlite3_open_v2(url().path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
        exec(db, "BEGIN;");
        std::mt19937 random(20261214);
        const auto word = [&] { return std::string(words[random() % words.size()]); };
        for (int artist = 0; artist < kArtists; ++artist)
            exec(db, "INSERT INTO artist (id, name) VALUES (" + std::to_string(artist + 1) + ", '" +
                         capitalized(word()) + " " + capitalized(word()) + " " + std::to_string(artist) + "');");
        for (int album = 0; album < kAlbums; ++album)
            exec(db, "INSERT INTO album (id, title, artist_id) VALUES (" + std::to_string(album + 1) + ", '" +
                         capitalized(word()) + " " + word() + " " + std::to_string(album) + "', " +
                         std::to_string(album % kArtists + 1) + ");");
        exec(db, "INSERT INTO composer (id, name) VALUES (1, 'Various Composers');");
        exec(db, "INSERT INTO genre (id, name) VALUES (1, 'Pop');");
        sqlite3_stmt *insert = nullptr;
        check(db,
              sqlite3_prepare_v2(db,
                                 "INSERT INTO track (url, title, artist_name, album_title, track_number, duration, "
                                 "artist_id, album_id, album_artist_id, composer_id, genre_id) VALUES (?1, ?2, "
                                 "(SELECT name FROM artist WHERE id = ?4), (SELECT title FROM album WHERE id = ?3), "
                                 "?6, ?5, ?4, ?3, ?4, 1, 1);",
                                 -1, &insert, nullptr),
              "prepare");
        for (int track = 0; track < kTracks; ++track) {
            const int album = track % kAlbums;
            const std::string url = "file:///music/" + std::to_string(album) + "/" + std::to_string(track) + ".flac";
            const std::string title = capitalized(word()) + " " + word() + (track % 2 == 0 ? " " + word() : "");
            sqlite3_bind_text(insert, 1, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, album + 1);
            sqlite3_bind_int(insert, 4, album % kArtists + 1);
            sqlite3_bind_double(insert, 5, 120.0 + track % 300);
            sqlite3_bind_int(insert, 6, track / kAlbums + 1);
            check(db, sqlite3_step(insert), "insert track");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // Playlists of 10 to 1,000 entries, spread over the library.
        for (int playlist = 1; playlist <= kPlaylists; ++playlist) {
            exec(db, "INSERT INTO playlist (id, title) VALUES (" + std::to_string(playlist) + ", '" +
                         capitalized(word()) + " " + word() + " " + std::to_string(playlist) + "');");
            exec(db, "INSERT INTO playlist_entry (track_id, position, playlist_id) SELECT (value * 7919 + " +
                         std::to_string(playlist) + ") % " + std::to_string(kTracks) + " + 1, value, " +
                         std::to_string(playlist) + " FROM generate_series(1, " +
                         std::to_string(10 + playlist * 990 / kPlaylists) + ");");
        }
        exec(db, "COMMIT;");
        sqlite3_close_v2(db);
    }

    std::filesystem::path folder_;
};

GeneratedLibrary &generated() {
    static GeneratedLibrary *library = [] {
        bench_support::initializeSQLite();
        return new GeneratedLibrary;
    }();
    return *library;
}

// What the program sets up for a library window: its interfaces by name, a virtual output device of the
// benchmark's own for the players and the registered defaults.
void setUpWindows() {
    static const bool setUp = [] {
        foundation::UserDefaults::standardUserDefaults().registerDefaults(LXUserDefaults::registrationDictionary());
        // Kept for the run: players may hold it while the process ends.
        static auto *device = new std::shared_ptr<coreaudio::VirtualOutputDevice>(
            coreaudio::VirtualOutputDevice::make({.name = "Bench Output", .uid = "org.lyrafon.BenchOutput"}));
        coreaudio::AudioDeviceRegistry::shared().addDevice(*device);
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice((*device)->objectID());
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerLibraryViewController(registry);
        registerPlayerStatusViewController(registry);
        registerPlaybackControlsToolbarItems(registry);
        registerTrackSequencingControlsToolbarItem(registry);
        registerLibraryViewModeToolbarItem(registry);
        registerSearchToolbarItem(registry);
        registerEditorInterfaces(registry);
        registerAlbumInterfaces(registry);
        registerTrackInterfaces(registry);
        registerArtistPlaylistInterfaces(registry);
        return true;
    }();
    (void)setUp;
}

// One turn of the program's event loop: the main queue's blocks, then Qt's events (layout requests, the
// collection views' placing of items, the fade's frames).
void turn() {
    dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
    QApplication::processEvents();
}

// Turns the event loop until the condition holds; answers whether it did within the time.
bool turnUntil(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const Clock::time_point end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        turn();
    }
    return true;
}

std::size_t itemCount(appkit::CollectionView &view) {
    std::size_t items = 0;
    for (int section = 0; section < view.numberOfSections(); ++section)
        items += static_cast<std::size_t>(view.numberOfItemsInSection(section));
    return items;
}

// The represented ids of the view's selected items, placed on screen; empty while one of them is not.
std::vector<std::int64_t> placedSelection(appkit::CollectionView &view) {
    std::vector<std::int64_t> ids;
    for (const appkit::IndexPath &path : view.selectionIndexPaths()) {
        const std::shared_ptr<appkit::CollectionViewItem> item = view.itemAtIndexPath(path);
        if (item == nullptr)
            return {};
        ids.push_back(item->representedObject().asInt64().value_or(-1));
    }
    return ids;
}

std::vector<std::int64_t> ids(std::int64_t id) {
    return {id};
}

// A library window shown as the program shows one, over the generated library.
class Window {
public:
    Window() {
        setUpWindows();
        library = LXLibrary::create(generated().collection);
        library->selectTracks({generated().selectedTrack});
        library->dispatchGroup()->wait();
        controller = std::make_shared<LXLibraryWindowController>(library);
        window = controller->window();
        window->resize(1280, 800);
    }
    ~Window() {
        library->playerController()->player()->stop();
        window->close();
        controller.reset();
        settle();
    }

    LXLibraryViewController &content() const {
        return dynamic_cast<LXLibraryViewController &>(*controller->contentViewController());
    }
    template <typename Pane>
    std::shared_ptr<Pane> pane(std::int64_t mode, std::size_t item) const {
        std::shared_ptr<appkit::ViewController> browser = content().children().at(static_cast<std::size_t>(mode));
        if (auto split = std::dynamic_pointer_cast<appkit::SplitViewController>(browser))
            browser = split->splitViewItems().at(item)->viewController();
        return std::dynamic_pointer_cast<Pane>(browser);
    }

    // Whether the browser of the mode is on screen with its panes laid out and its selection placed.
    bool shows(std::int64_t mode) const {
        const std::shared_ptr<appkit::ViewController> &browser =
            content().children().at(static_cast<std::size_t>(mode));
        if (content().displayedLibraryContentViewController() != browser || !browser->view()->isVisible())
            return false;
        switch (mode) {
        case 0: {
            appkit::CollectionView *albums = pane<LXAlbumListing>(0, 0)->collectionView();
            appkit::CollectionView *tracks = pane<LXAlbumDetail>(0, 1)->collectionView();
            return itemCount(*albums) == kAlbums && placedSelection(*albums) == ids(generated().selectedAlbum) &&
                   placedSelection(*tracks) == ids(generated().selectedTrack);
        }
        case 1: {
            const auto table = pane<LXTrackViewController>(1, 0);
            if (table->dataSource() == nullptr || table->tableView()->numberOfRows() != kTracks)
                return false;
            const int row = table->tableView()->selectedRow();
            return row >= 0 && table->trackOfRow(row) == generated().selectedTrack &&
                   table->tableView()->rowsInRect(table->tableView()->visibleRect()).contains(row);
        }
        case 2: {
            appkit::CollectionView *artists = pane<LXArtistListing>(2, 0)->collectionView();
            appkit::CollectionView *tracks = pane<LXArtistDetail>(2, 1)->collectionView();
            return itemCount(*artists) == kArtists && placedSelection(*artists) == ids(generated().selectedArtist) &&
                   placedSelection(*tracks) == ids(generated().selectedTrack);
        }
        default: {
            appkit::CollectionView *playlists = pane<LXPlaylistListing>(3, 0)->collectionView();
            const auto entries = pane<LXPlaylistDetail>(3, 1);
            return entries != nullptr && entries->tableView() != nullptr &&
                   entries->tableView()->numberOfRows() == 10 + generated().selectedPlaylist * 990 / kPlaylists &&
                   placedSelection(*playlists).size() == 1 &&
                   std::dynamic_pointer_cast<appkit::ViewController>(entries)->representedObject().asInt64() ==
                       generated().selectedPlaylist;
        }
        }
    }

    // Lets the fade end and the window's queued work run, untimed.
    void settle() const {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(400);
        while (Clock::now() < end)
            turn();
        library->dispatchGroup()->wait();
        turn();
    }

    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXLibraryWindowController> controller;
    appkit::Window *window = nullptr;
};

// Chooses the mode's View menu item and answers the time until the browser is shown; negative when it never
// was.
double switchTo(Window &window, std::int64_t mode) {
    const Clock::time_point start = Clock::now();
    appkit::ActionRouter::sendAction(kModeSelectors[static_cast<std::size_t>(mode)], &window.content(), nullptr);
    if (!turnUntil([&] { return window.shows(mode); }))
        return -1;
    window.content().view()->repaint();
    return milliseconds(Clock::now() - start);
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void ViewSwitch(benchmark::State &state) {
    generated();
    std::array<double, 4> first{};
    std::array<std::vector<double>, 4> switches;
    // The windows' libraries have players, as the program's do; the other benchmarks' libraries have none.
    LXPlayerController::installFactory();
    struct Uninstall {
        ~Uninstall() { LXLibrary::setPlayerControllerFactory(nullptr); }
    } uninstall;
    for (auto _ : state) {
        Window window;
        Clock::time_point start = Clock::now();
        window.controller->showWindow(nullptr);
        if (!turnUntil([&] { return window.shows(0); })) {
            state.SkipWithError("the album grid never showed its selection");
            return;
        }
        window.content().view()->repaint();
        first[0] = milliseconds(Clock::now() - start);
        window.settle();
        for (int round = 0; round < kRounds; ++round) {
            for (std::int64_t mode : kOrder) {
                const auto index = static_cast<std::size_t>(mode);
                if (mode == 3 && round == 0) {
                    // The playlist list's selection is its own: the first showing selects the playlist, as
                    // choosing it from a menu does.
                    start = Clock::now();
                    appkit::ActionRouter::sendAction(kModeSelectors[index], &window.content(), nullptr);
                    window.content().selectPlaylist(generated().selectedPlaylist, std::nullopt);
                    if (!turnUntil([&] { return window.shows(3); })) {
                        state.SkipWithError("the playlists never showed the selected playlist");
                        return;
                    }
                    window.content().view()->repaint();
                    first[index] = milliseconds(Clock::now() - start);
                } else {
                    const double shown = switchTo(window, mode);
                    if (shown < 0) {
                        state.SkipWithError((std::string("never shown: ") + kModeNames[index]).c_str());
                        return;
                    }
                    if (round == 0 && mode != 0)
                        first[index] = shown;
                    else
                        switches[index].push_back(shown);
                }
                window.settle();
            }
        }
    }
    bool met = true;
    for (std::size_t mode = 0; mode < 4; ++mode) {
        const double switched = median(switches[mode]);
        const double slowest = *std::ranges::max_element(switches[mode]);
        met = met && slowest <= kTargetMilliseconds;
        std::printf("  %-9s first showing %8.2f ms, switch median %6.2f ms (slowest %6.2f ms), ratio %.3f%s\n",
                    kModeNames[mode], first[mode], switched, slowest, switched / first[mode],
                    mode == 0 ? " (first showing: the window's show)" : "");
        state.counters[std::string(kModeNames[mode]) + "_ms"] = switched;
        state.counters[std::string(kModeNames[mode]) + "_first_ms"] = first[mode];
        state.counters[std::string(kModeNames[mode]) + "_ratio"] = switched / first[mode];
    }
    std::printf("  target (every switch at most %.0f ms): %s\n", kTargetMilliseconds, met ? "met" : "missed");
}

} // namespace

BENCHMARK(ViewSwitch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
