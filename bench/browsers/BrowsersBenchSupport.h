// What the browsers' benchmarks share: clocks for wall and main-thread time, waiting on the main queue, and
// a collection on a library file of its own.
#pragma once

#include "ui/albums/LXArtistViewItem.h"
#include "ui/artists-playlists/LXArtistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXArtistDetailData.h"
#include "ui/artists-playlists/LXArtistViewController.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/artists-playlists/LXPlaylistEntryOrdering.h"

#include "bench/support/SQLiteStartup.h"
#include "library/LXArtistLibrary.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSummaryLoading.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/MainQueuePump.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace browsers_bench {

using vantordb::Database;

// Measures each timed span with a Clock taken at its start and since() at its end, giving wall
// time from the steady clock and CPU time of the calling thread. The benchmarks collect these per
// round in an Outcome, and reportAgainstReload turns the medians into counters. settle and waitFor
// drive the main queue directly. Library seeds a SQLite collection in its own temporary directory
// through write() and the static insert helpers, and start() must follow the seeding to create the
// LXLibrary on it.
inline constexpr int kRounds = 3;
inline const QSize kWindowSize(1280, 800);

inline double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Thread CPU time in milliseconds, e.g. 2 s and 500,000 ns give 2000.5; since() must run on
    // the thread that built the Clock, or the difference mixes two threads' clocks.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double wallMilliseconds() {
    // Steady-clock time since an unspecified epoch, so only differences are meaningful.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Clock {
    // Both readings are taken when a Clock is constructed, wall time first.
    double wall = wallMilliseconds();
    double thread = threadMilliseconds();
};

struct Times {
    double wall = 0;
    double main = 0;
};

// What a path measured over the rounds, and whether it kept the selection and the scroll position.
struct Outcome {
    std::vector<double> wall;
    std::vector<double> main;
    bool positionKept = true;
    bool selectionKept = true;
    std::vector<double> reconfigured;
};

inline Times since(const Clock &start) {
    return {wallMilliseconds() - start.wall, threadMilliseconds() - start.thread};
}

inline void settle() {
    // Three passes, each draining the main queue for up to 10 seconds and then Qt's pending
    // events.
    for (int turn = 0; turn < 3; ++turn) {
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
        QApplication::processEvents();
    }
}

// Waits without spinning, so that only the blocks that run count as main-thread time.
inline void waitFor(const std::function<bool()> &condition) {
    // After 120 seconds the wait gives up with a message on stderr, and the caller carries on and
    // records that time.
    if (!dispatch::runMainQueueUntil(condition, dispatch::DispatchTimeInterval::seconds(120)))
        std::fprintf(stderr, "timed out waiting\n");
}

inline double median(std::vector<double> values) {
    // Sorts a copy and takes the upper middle for even sizes: {1, 3, 5, 7} gives 5.
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Reports a path's medians beside the full reload's, under the path's name: `name`_ms, `name`_main_ms, their
// ratios to the reload's and whether each kept the selection and the scroll position.
inline void reportAgainstReload(benchmark::State &state, const std::string &name, const Outcome &path,
                                const Outcome &reload) {
    state.counters[name + "_ms"] = median(path.wall);
    state.counters[name + "_main_ms"] = median(path.main);
    state.counters["reload_ms"] = median(reload.wall);
    state.counters["reload_main_ms"] = median(reload.main);
    state.counters["end_to_end_ratio"] = median(path.wall) / median(reload.wall);
    state.counters["main_ratio"] = median(path.main) / median(reload.main);
    // Booleans become counters of 1 or 0.
    state.counters[name + "_kept_selection"] = path.selectionKept;
    state.counters[name + "_kept_position"] = path.positionKept;
    state.counters["reload_kept_selection"] = reload.selectionKept;
    state.counters["reload_kept_position"] = reload.positionKept;
}

inline std::string numbered(const char *prefix, long value) {
    char text[64];
    // Zero-padded to six digits: ("Track", 42) gives "Track 000042"; larger values print all their
    // digits.
    std::snprintf(text, sizeof text, "%s %06ld", prefix, value);
    return text;
}

// A collection on a library file of its own.
class Library {
public:
    explicit Library(const std::string &name) {
        base = std::filesystem::temp_directory_path() / ("lyrafon-bench-browsers-" + name);
        // Removes what a previous run left under the same name, so every Library starts from an
        // empty file.
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base / "windows");
        ::setenv("TMPDIR", (base / "windows").c_str(), 1);
        file = base / "Lyrafon Library.sqlite";
        collection->open(foundation::URL::fileURL(file.string()));
        collection->setChangeNotificationCoalesceInterval(0);
        write([](Database &db) {
            // insertTrack looks these composer and genre rows up by the same name for every track.
            db.execute("INSERT INTO composer (name) VALUES ('');");
            db.execute("INSERT INTO genre (name) VALUES ('');");
        });
    }

    void start() {
        // Creates the library on the already seeded collection, then waits for its dispatch group
        // and settles.
        library = LXLibrary::create(collection);
        library->dispatchGroup()->wait();
        settle();
    }

    template <typename Block>
    void write(Block &&block) {
        collection->performSynchronousTransaction([&](Database &db) {
            block(db);
            // Every block is committed; there is no rollback path.
            return Database::TransactionCompletion::commit;
        });
    }

    static std::int64_t insertArtist(Database &db, const std::string &name) {
        db.prepare("INSERT INTO artist (name) VALUES (?1);")->bind(name, 1).execute();
        return *db.lastInsertRowid();
    }

    static std::int64_t insertAlbum(Database &db, std::int64_t artist, const std::string &name) {
        db.prepare("INSERT INTO album (title, artist_id, artist_name) VALUES (?1, ?2, ?3);")
            ->bind(name, 1)
            .bind(artist, 2)
            .bind(name, 3)
            .execute();
        return *db.lastInsertRowid();
    }

    static std::int64_t insertTrack(Database &db, std::int64_t artist, std::int64_t album,
                                    const std::string &artistName, long index) {
        // INSERT … SELECT copies the title from album ?5, and the album artist is the track's own
        // artist.
        db.prepare("INSERT INTO track (url, title, artist_name, album_title, artist_id, album_id, album_artist_id, "
                   "composer_id, genre_id) SELECT ?1, ?2, ?3, title, ?4, ?5, ?4, "
                   "(SELECT id FROM composer WHERE name = ''), (SELECT id FROM genre WHERE name = '') "
                   "FROM album WHERE id = ?5;")
            ->bind("file:///bench/" + std::to_string(index) + ".wav", 1)
            .bind(numbered("Track", index), 2)
            .bind(artistName, 3)
            .bind(artist, 4)
            .bind(album, 5)
            .execute();
        return *db.lastInsertRowid();
    }

    std::filesystem::path base;
    std::filesystem::path file;
    // Created at its declaration, so it exists before the constructor body opens it; library stays
    // null until start().
    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::shared_ptr<LXLibrary> library;
};

} // namespace browsers_bench
