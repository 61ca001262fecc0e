// A library window over a generated library of 100,000 tracks (8,000 albums, 2,000 artists, names made of
// words), against the same SQL run on the sqlite3 C API in the same run:
// - FilterChange: a new filter through LXLibrary (the rebuild of filtered_collection and the pruning of
//   the selection, both queued on the window's queue) until the window's group is empty, against the same
//   two transactions on a raw connection set up the same way (target: ratio at most 1.2, and under 100 ms);
// - SortedTracks/<column>: the rebuild of the window's sorted track list for each sort column, as a change of
//   the sort order runs it on the window's queue (the rows read once and sorted by bytewise keys, the list held
//   in memory and shown to SQL as a virtual table), against the one CREATE TABLE ... AS SELECT ... ORDER BY
//   statement that made it before (with its index, in the working file), on a second window's queue, each
//   checked to list the same tracks (target: ratio at most 0.5); raw_statement_ms is that statement on the C API.
// - RefreshAfterChange/<tracks>: 100 tracks retitled through the collection, ten of them moved to another
//   album, and two albums and an artist renamed, until the window, which shows its track, album and artist
//   lists, announces the change (its filtered collection updated, the changed tracks, albums and artists
//   merged into the lists), at 100,000 tracks and, with LYRAFON_BENCH_MILLION=1 in the environment, at
//   1,000,000 (generated in a few minutes); target: under 500 ms, and the process's resident set (rss_mb,
//   peak_rss_mb) under 1 GB. Beside it the whole sorted-track rebuild alone against the previous statement, as
//   in SortedTracks, and the whole album and artist sorts against the statements that rebuilt those lists
//   after every change before (previous_album_statement_ms, previous_artist_statement_ms: what a refresh
//   spent on them), and what a merge of such a change into each list costs now (merged_albums_ms,
//   merged_artists_ms), each list checked to hold what its statement lists.
// ratio = layer time / C API time (FilterChange), new rebuild / previous statement (SortedTracks,
// RefreshAfterChange).

#include "bench/support/RawSQLite.h"
#include "bench/support/SQLiteStartup.h"
#include "library/LXAlbumLibrary.h"
#include "library/LXArtistLibrary.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSortedIDTable.h"
#include "library/LXTrackLibrary.h"
#include "library/LXTrackSortOrder.h"

#include "database/Database.h"
#include "database/SQLiteShims.h"
#include "database/Statement.h"
#include "database/VantorDB.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace {

using vantordb::Database;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 100'000;
// A library of a million tracks takes minutes to generate: its case runs when this variable is set.
constexpr const char *kMillionVariable = "LYRAFON_BENCH_MILLION";

using bench_support::check;
using bench_support::exec;

constexpr std::array<const char *, 48> words = {
    "love",    "night",    "blue",    "river",  "summer", "heart",   "fire",    "dream",  "golden", "shadow",
    "morning", "rain",     "silver",  "dance",  "winter", "ocean",   "wild",    "broken", "lonely", "electric",
    "city",    "road",     "garden",  "stars",  "moon",   "thunder", "velvet",  "paper",  "glass",  "northern",
    "echo",    "midnight", "crystal", "desert", "storm",  "forever", "highway", "light",  "little", "sweet",
    "empire",  "mountain", "canyon",  "harbor", "violet", "autumn",  "feather", "stone"};
constexpr std::array<const char *, 24> givenNames = {
    "Anna", "Ben",  "Clara", "David", "Elena", "Felix", "Grace", "Henry", "Iris", "Jonas", "Karin", "Leo",
    "Maya", "Nils", "Olga",  "Paul",  "Quinn", "Rosa",  "Sam",   "Tara",  "Ugo",  "Vera",  "Will",  "Zoe"};
constexpr std::array<const char *, 12> genres = {"Rock",      "Jazz",       "Pop",     "Folk",  "Blues",  "Soul",
                                                 "Classical", "Electronic", "Country", "Metal", "Reggae", "Ambient"};

std::string capitalized(std::string word) {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// A library file with the collection's schema and triggers, filled once through the C API: 100,000 tracks
// on 8,000 albums by 2,000 artists, or as many more of each as the tracks are more.
class GeneratedLibrary {
public:
    explicit GeneratedLibrary(int tracks) : tracks_(tracks), albums_(tracks / 25 * 2), artists_(tracks / 50) {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-window-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        folder_ = pattern;
        static auto *removedAtExit = new std::vector<std::filesystem::path>;
        if (removedAtExit->empty()) {
            std::atexit([] {
                for (const std::filesystem::path &folder : *removedAtExit) {
                    std::error_code ignored;
                    std::filesystem::remove_all(folder, ignored);
                }
            });
            // The windows' working files go into the first library's folder.
            ::setenv("TMPDIR", folder_.c_str(), 1);
        }
        removedAtExit->push_back(folder_);
        {
            const auto schema = std::make_shared<LXCollection>();
            schema->open(url());
        }
        fill();
        collection = std::make_shared<LXCollection>();
        collection->open(url());
    }
    foundation::URL url() const { return foundation::URL::fileURL((folder_ / "library.sqlite").string()); }
    std::string path(const std::string &name) const { return (folder_ / name).string(); }

    std::shared_ptr<LXCollection> collection;

private:
    void fill() {
        sqlite3 *db = nullptr;
        check(db, sqlite3_open_v2(url().path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
        exec(db, "PRAGMA foreign_keys = ON;");
        exec(db, "BEGIN;");
        std::mt19937 random(20261212);
        const auto word = [&] { return std::string(words[random() % words.size()]); };
        for (int artist = 0; artist < artists_; ++artist) {
            const std::string name = std::string(givenNames[artist % givenNames.size()]) + " " + capitalized(word()) +
                                     capitalized(word()) + " " + std::to_string(artist);
            exec(db, "INSERT INTO artist (id, name) VALUES (" + std::to_string(artist + 1) + ", '" + name + "');");
        }
        exec(db, "INSERT INTO composer (id, name) VALUES (1, 'Various Composers');");
        for (std::size_t genre = 0; genre < genres.size(); ++genre) {
            exec(db,
                 "INSERT INTO genre (id, name) VALUES (" + std::to_string(genre + 1) + ", '" + genres[genre] + "');");
        }
        std::vector<std::string> albumTitles;
        std::set<std::pair<int, std::string>> albumsByArtist;
        for (int album = 0; album < albums_; ++album) {
            // An artist's albums differ in title.
            std::string title;
            do {
                title = capitalized(word()) + " " + capitalized(word());
            } while (!albumsByArtist.emplace(album % artists_, title).second);
            albumTitles.push_back(title);
            exec(db, "INSERT INTO album (id, title, artist_id) VALUES (" + std::to_string(album + 1) + ", '" +
                         albumTitles.back() + "', " + std::to_string(album % artists_ + 1) + ");");
        }
        sqlite3_stmt *insert = nullptr;
        check(db,
              sqlite3_prepare_v2(db,
                                 "INSERT INTO track (url, title, artist_name, album_title, genre_name, track_number, "
                                 "disc_number, duration, bit_depth, sample_rate, play_count, artist_id, album_id, "
                                 "album_artist_id, composer_id, genre_id) "
                                 "VALUES (?1, ?2, (SELECT name FROM artist WHERE id = ?9), ?3, ?4, ?5, 1, ?6, 16, "
                                 "44100, ?7, ?9, ?8, ?9, 1, ?10);",
                                 -1, &insert, nullptr),
              "prepare");
        for (int track = 0; track < tracks_; ++track) {
            const int album = track % albums_;
            const std::string url = "file:///music/" + std::to_string(album) + "/" + std::to_string(track) + ".flac";
            const std::string title = capitalized(word()) + " " + word() + (track % 3 == 0 ? " " + word() : "");
            sqlite3_bind_text(insert, 1, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, albumTitles[static_cast<std::size_t>(album)].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, genres[static_cast<std::size_t>(track) % genres.size()], -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 5, track / albums_ + 1);
            sqlite3_bind_double(insert, 6, 120.0 + track % 300);
            sqlite3_bind_int(insert, 7, track % 17);
            sqlite3_bind_int(insert, 8, album + 1);
            sqlite3_bind_int(insert, 9, album % artists_ + 1);
            sqlite3_bind_int(insert, 10, static_cast<int>(track % genres.size()) + 1);
            check(db, sqlite3_step(insert), "insert track");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT;");
        sqlite3_close_v2(db);
    }

    const int tracks_;
    const int albums_;
    const int artists_;
    std::filesystem::path folder_;
};

// Made once for each size and kept for the run (its collection's queues outlive static destruction); only
// its folder is removed at exit.
GeneratedLibrary &generated(int tracks = kTracks) {
    static std::mutex mutex;
    static std::map<int, GeneratedLibrary *> libraries;
    std::lock_guard guard(mutex);
    GeneratedLibrary *&library = libraries[tracks];
    if (library == nullptr) {
        bench_support::initializeSQLite();
        library = new GeneratedLibrary(tracks);
    }
    return *library;
}

// A working database on the C API, set up as a window's: write-ahead logging, the library file attached
// read-only as "collection", a selection table and a first filtered_collection.
class RawWindow {
public:
    explicit RawWindow(const std::string &path) : path_(path) {
        check(db_, sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), "open");
        exec(db_, "PRAGMA journal_mode = WAL;");
        exec(db_, "ATTACH 'file:" + generated().url().path() + "?mode=ro' AS 'collection';");
        exec(db_, "CREATE TABLE selection (track_id INTEGER NOT NULL);");
        exec(db_, "INSERT INTO selection SELECT id FROM track WHERE id % 50 = 0;");
        rebuildFilteredCollection(nullptr);
    }
    ~RawWindow() {
        sqlite3_close_v2(db_);
        for (const char *suffix : {"", "-wal", "-shm"}) {
            std::error_code ignored;
            std::filesystem::remove(path_ + suffix, ignored);
        }
    }

    void rebuildFilteredCollection(const char *matchText) {
        exec(db_, "BEGIN DEFERRED;");
        exec(db_, "DROP TABLE IF EXISTS filtered_collection;");
        std::string sql =
            "CREATE TABLE filtered_collection AS SELECT id track_id, album_id, apparent_artist_id artist_id FROM track";
        if (matchText != nullptr) {
            sql += " WHERE id IN (SELECT track_fts.rowid FROM track_fts WHERE track_fts MATCH ?1)";
        }
        sql += ";";
        sqlite3_stmt *statement = nullptr;
        check(db_, sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), "prepare");
        if (matchText != nullptr) {
            sqlite3_bind_text(statement, 1, matchText, -1, SQLITE_STATIC);
        }
        check(db_, sqlite3_step(statement), "create filtered_collection");
        sqlite3_finalize(statement);
        for (const char *column : {"track", "album", "artist"}) {
            const std::string index = std::string("filtered_collection_") + column + "_index";
            exec(db_, "DROP INDEX IF EXISTS " + index + ";");
            exec(db_, "CREATE INDEX " + index + " ON filtered_collection (" + column + "_id);");
        }
        exec(db_, "COMMIT;");
        exec(db_, "BEGIN DEFERRED;");
        exec(db_, "DELETE FROM selection WHERE track_id NOT IN (SELECT track_id FROM filtered_collection);");
        exec(db_, "COMMIT;");
    }

    void rebuildSortedTracks(const std::string &sql) {
        exec(db_, "BEGIN DEFERRED;");
        exec(db_, "DROP TABLE IF EXISTS sorted_track;");
        exec(db_, sql);
        exec(db_, "DROP INDEX IF EXISTS sorted_track_track_index;");
        exec(db_, "CREATE INDEX sorted_track_track_index ON sorted_track (track_id);");
        exec(db_, "COMMIT;");
    }

private:
    std::string path_;
    sqlite3 *db_ = nullptr;
};

std::string sortedTracksSQL(LXTrackSortColumn column) {
    return "CREATE TABLE sorted_track AS\nSELECT track_id\n  FROM filtered_collection\n  JOIN track\n"
           "    ON track_id = track.id\n" +
           LXTrackSortOrder{column, true}.orderByClause() + ";";
}

// Two filters in turn, so that every write is a change; each is one prefix-matched word.
constexpr std::array<const char *, 2> filters = {"night", "blue"};

void FilterChange(benchmark::State &state) {
    GeneratedLibrary &library = generated();
    const std::shared_ptr<LXLibrary> window = LXLibrary::create(library.collection);
    window->selectTracks([] {
        std::vector<std::int64_t> tracks;
        for (std::int64_t id = 50; id <= kTracks; id += 50) {
            tracks.push_back(id);
        }
        return tracks;
    }());
    window->dispatchGroup()->wait();
    RawWindow raw(library.path("raw-window"));

    double layerSeconds = 0, rawSeconds = 0;
    std::size_t turn = 0;
    for (auto _ : state) {
        const char *filter = filters[turn++ % filters.size()];
        const std::string matchText = LXLibrary::ftsMatchText(filter, false);
        Clock::time_point start = Clock::now();
        raw.rebuildFilteredCollection(matchText.c_str());
        rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        window->setFilter(std::string(filter));
        window->dispatchGroup()->wait();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        layerSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["layer_ms"] = 1000.0 * layerSeconds / iterations;
    state.counters["raw_ms"] = 1000.0 * rawSeconds / iterations;
    state.counters["ratio"] = layerSeconds / rawSeconds;
}

void SortedTracks(benchmark::State &state) {
    GeneratedLibrary &library = generated();
    const auto column = static_cast<LXTrackSortColumn>(state.range(0));
    state.SetLabel(std::string(LXTrackSortColumnRawValue(column)));
    const std::shared_ptr<LXLibrary> window = LXLibrary::create(library.collection);
    // The previous rebuild runs on a window of its own, whose working file holds its table as it did.
    const std::shared_ptr<LXLibrary> previous = LXLibrary::create(library.collection);
    window->dispatchGroup()->wait();
    previous->dispatchGroup()->wait();
    RawWindow raw(library.path("raw-window"));
    const std::string sql = sortedTracksSQL(column);
    const std::shared_ptr<const LXSortedIDTable> table = LXSortedIDTable::make("track");
    const LXTrackSortOrder order{column, true};
    // A window keeps its list's buffers from its first rebuild on; so does this one, from one untimed sort.
    const std::shared_ptr<LXTrackLibrary> list = window->trackLibrary();
    window->databaseQueue()->sync([&](Database &db) { list->rebuild(db, order, std::nullopt); });

    double rebuildSeconds = 0, statementSeconds = 0, rawSeconds = 0;
    std::vector<std::int64_t> rebuilt, expected;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        raw.rebuildSortedTracks(sql);
        rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        // The one statement that made the list before its rows were sorted by keys.
        start = Clock::now();
        previous->databaseQueue()->transaction(Database::TransactionType::deferred,
                                               [&](Database &db) { return table->rebuild(db, sql); });
        statementSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        expected = previous->databaseQueue()->sync([&](Database &db) {
            table->prepareStatements(db);
            return table->all(db);
        });

        // The window's own rebuild, as a change of its sort order runs it.
        start = Clock::now();
        window->databaseQueue()->sync([&](Database &db) { list->rebuild(db, order, std::nullopt); });
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        rebuildSeconds += elapsed;
        state.SetIterationTime(elapsed);
        rebuilt = window->databaseQueue()->sync([&](Database &db) { return list->sortedTracks(db); });
    }
    if (rebuilt != expected || rebuilt.size() != kTracks) {
        state.SkipWithError("the rebuild lists other tracks than the statement");
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["rebuild_ms"] = 1000.0 * rebuildSeconds / iterations;
    state.counters["statement_ms"] = 1000.0 * statementSeconds / iterations;
    state.counters["raw_statement_ms"] = 1000.0 * rawSeconds / iterations;
    state.counters["ratio"] = rebuildSeconds / statementSeconds;
}

// The resident set of the process, and its peak, in megabytes.
std::pair<double, double> residentMegabytes() {
    std::ifstream status("/proc/self/status");
    double resident = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            resident = std::stod(line.substr(6)) / 1024;
        } else if (line.rfind("VmHWM:", 0) == 0) {
            peak = std::stod(line.substr(6)) / 1024;
        }
    }
    return {resident, peak};
}

// The ids that a table of the previous window holds, its statements prepared first.
std::vector<std::int64_t> tableIDs(LXLibrary &window, const LXSortedIDTable &table) {
    return window.databaseQueue()->sync([&](Database &db) {
        table.prepareStatements(db);
        return table.all(db);
    });
}

void RefreshAfterChange(benchmark::State &state) {
    const int tracks = static_cast<int>(state.range(0));
    GeneratedLibrary &library = generated(tracks);
    library.collection->setChangeNotificationCoalesceInterval(0);
    const std::shared_ptr<LXLibrary> window = LXLibrary::create(library.collection);
    const std::shared_ptr<LXLibrary> previous = LXLibrary::create(library.collection);
    // The window shows its track, album and artist lists, which follow every change.
    const std::shared_ptr<LXTrackLibrary> list = window->trackLibrary();
    const std::shared_ptr<LXAlbumLibrary> albums = window->albumLibrary();
    const std::shared_ptr<LXArtistLibrary> artists = window->artistLibrary();
    window->dispatchGroup()->wait();
    previous->dispatchGroup()->wait();
    const std::shared_ptr<const LXSortedIDTable> table = LXSortedIDTable::make("track");
    const std::shared_ptr<const LXSortedIDTable> albumTable = LXSortedIDTable::make("album");
    const std::shared_ptr<const LXSortedIDTable> artistTable = LXSortedIDTable::make("artist");
    const LXTrackSortOrder order = window->trackSortOrder();
    const LXAlbumSortOrder albumOrder = window->albumSortOrder();
    const LXArtistSortOrder artistOrder = window->artistSortOrder();
    const std::string sql = LXTrackLibrary::createSortedTracksSQL(order);
    const std::string albumSQL = LXAlbumLibrary::createSortedAlbumsSQL(albumOrder);
    const std::string artistSQL = LXArtistLibrary::createSortedArtistsSQL(artistOrder.ascending);
    const std::int64_t albumCount = tracks / 25 * 2, artistCount = tracks / 50;

    double refreshSeconds = 0, longestSeconds = 0, sortSeconds = 0, statementSeconds = 0;
    double albumSortSeconds = 0, albumStatementSeconds = 0, artistSortSeconds = 0, artistStatementSeconds = 0;
    double albumMergeSeconds = 0, artistMergeSeconds = 0;
    std::size_t turn = 0;
    for (auto _ : state) {
        // A hundred tracks spread over the library are retitled, which moves them in the title order.
        const std::int64_t step = tracks / 100;
        const std::int64_t offset = static_cast<std::int64_t>(++turn);
        bool changed = false;
        const foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
            LXLibraryChanged(), window.get(), [&](const foundation::Notification &) { changed = true; });
        // By their ids, as an edit of the tracks selected writes them: the change is of 100 rows, not of a
        // scan of the library.
        std::vector<std::int64_t> retitled, moved;
        for (std::int64_t id = offset % step == 0 ? step : offset % step; id <= tracks; id += step) {
            retitled.push_back(id);
            if (retitled.size() % 10 == 0) {
                moved.push_back(id);
            }
        }
        // Two albums and an artist far apart in the lists are renamed, which moves them.
        const std::vector<std::int64_t> renamedAlbums{1 + 7 * offset % albumCount,
                                                      1 + (albumCount / 2 + 13 * offset) % albumCount};
        const std::int64_t renamedArtist = 1 + 11 * offset % artistCount;
        const std::string prefix(1, static_cast<char>('A' + turn % 26));
        const Clock::time_point start = Clock::now();
        library.collection->performSynchronousTransaction([&](Database &db) {
            db.prepare("UPDATE track SET title = ?1 || title WHERE id IN carray(?2);")
                ->bind(prefix, 1)
                .bindArray(retitled, 2)
                .execute();
            db.prepare("UPDATE track SET album_id = album_id % ?1 + 1 WHERE id IN carray(?2);")
                ->bind(albumCount, 1)
                .bindArray(moved, 2)
                .execute();
            db.prepare("UPDATE album SET title = ?1 || title WHERE id IN carray(?2);")
                ->bind(prefix, 1)
                .bindArray(renamedAlbums, 2)
                .execute();
            db.prepare("UPDATE artist SET sort_name = ?1 || name WHERE id = ?2;")
                ->bind(prefix, 1)
                .bind(renamedArtist, 2)
                .execute();
            return Database::TransactionCompletion::commit;
        });
        if (!dispatch::runMainQueueUntil([&] { return changed; }, dispatch::DispatchTimeInterval::seconds(60))) {
            state.SkipWithError("the window did not announce the change");
            return;
        }
        // The album and artist lists follow the track list on the window's queue.
        window->dispatchGroup()->wait();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        refreshSeconds += elapsed;
        longestSeconds = std::max(longestSeconds, elapsed);
        state.SetIterationTime(elapsed);

        // The sorted-track rebuild alone, by the window's whole sort and by the statement that made it before.
        const auto timed = [](double &seconds, auto &&block) {
            const Clock::time_point part = Clock::now();
            block();
            seconds += std::chrono::duration<double>(Clock::now() - part).count();
        };
        timed(sortSeconds,
              [&] { window->databaseQueue()->sync([&](Database &db) { list->rebuild(db, order, std::nullopt); }); });
        timed(statementSeconds, [&] {
            previous->databaseQueue()->transaction(Database::TransactionType::deferred,
                                                   [&](Database &db) { return table->rebuild(db, sql); });
        });
        // What the album and artist lists spent on the change, merged again into the lists kept: the tracks'
        // groups are current by now, so it is the tracks read, the passes over the lists kept and the renamed
        // albums and artist read and merged.
        LXRowIDSet changedTracks(retitled.begin(), retitled.end());
        timed(albumMergeSeconds, [&] {
            window->databaseQueue()->sync([&](Database &db) {
                albums->rebuild(
                    db, albumOrder,
                    LXSortedGroupList::Changes{changedTracks, {renamedAlbums.begin(), renamedAlbums.end()}});
            });
        });
        timed(artistMergeSeconds, [&] {
            window->databaseQueue()->sync([&](Database &db) {
                artists->rebuild(db, artistOrder, LXSortedGroupList::Changes{changedTracks, {renamedArtist}});
            });
        });
        // The album and artist lists likewise: the whole sort, and the statement that every change ran before.
        timed(albumSortSeconds, [&] {
            window->databaseQueue()->sync([&](Database &db) { albums->rebuild(db, albumOrder, std::nullopt); });
        });
        timed(albumStatementSeconds, [&] {
            previous->databaseQueue()->transaction(Database::TransactionType::deferred,
                                                   [&](Database &db) { return albumTable->rebuild(db, albumSQL); });
        });
        timed(artistSortSeconds, [&] {
            window->databaseQueue()->sync([&](Database &db) { artists->rebuild(db, artistOrder, std::nullopt); });
        });
        timed(artistStatementSeconds, [&] {
            previous->databaseQueue()->transaction(Database::TransactionType::deferred,
                                                   [&](Database &db) { return artistTable->rebuild(db, artistSQL); });
        });
    }
    const std::vector<std::int64_t> shown =
        window->databaseQueue()->sync([&](Database &db) { return list->sortedTracks(db); });
    if (shown != tableIDs(*previous, *table) || shown.size() != static_cast<std::size_t>(tracks)) {
        state.SkipWithError("the window lists other tracks than the statement");
    }
    const std::vector<std::int64_t> shownAlbums =
        window->databaseQueue()->sync([&](Database &db) { return albums->sortedAlbums(db); });
    const std::vector<std::int64_t> shownArtists =
        window->databaseQueue()->sync([&](Database &db) { return artists->sortedArtists(db); });
    if (shownAlbums != tableIDs(*previous, *albumTable) || shownAlbums.size() != static_cast<std::size_t>(albumCount) ||
        shownArtists != tableIDs(*previous, *artistTable) ||
        shownArtists.size() != static_cast<std::size_t>(artistCount)) {
        state.SkipWithError("the window lists other albums or artists than the statements");
    }
    const double iterations = static_cast<double>(state.iterations());
    const auto [resident, peak] = residentMegabytes();
    state.counters["refresh_ms"] = 1000.0 * refreshSeconds / iterations;
    state.counters["longest_refresh_ms"] = 1000.0 * longestSeconds;
    state.counters["sorted_tracks_ms"] = 1000.0 * sortSeconds / iterations;
    state.counters["previous_statement_ms"] = 1000.0 * statementSeconds / iterations;
    state.counters["ratio"] = sortSeconds / statementSeconds;
    state.counters["merged_albums_ms"] = 1000.0 * albumMergeSeconds / iterations;
    state.counters["merged_artists_ms"] = 1000.0 * artistMergeSeconds / iterations;
    state.counters["sorted_albums_ms"] = 1000.0 * albumSortSeconds / iterations;
    state.counters["previous_album_statement_ms"] = 1000.0 * albumStatementSeconds / iterations;
    state.counters["sorted_artists_ms"] = 1000.0 * artistSortSeconds / iterations;
    state.counters["previous_artist_statement_ms"] = 1000.0 * artistStatementSeconds / iterations;
    state.counters["rss_mb"] = resident;
    state.counters["peak_rss_mb"] = peak;
}

} // namespace

BENCHMARK(FilterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
// Every column of a track list; the playlist orders need a playlist's entries and are left out.
BENCHMARK(SortedTracks)
    ->DenseRange(0, static_cast<int>(LXTrackSortColumn::skipCount))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// A change of 100 tracks until the window announces it, at 100,000 tracks and, when asked for, 1,000,000.
BENCHMARK(RefreshAfterChange)->Arg(kTracks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
const bool millionRegistered = [] {
    if (std::getenv(kMillionVariable) != nullptr) {
        benchmark::RegisterBenchmark("RefreshAfterChange", RefreshAfterChange)
            ->Arg(1'000'000)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    return true;
}();
