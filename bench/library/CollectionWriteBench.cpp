// Writing the library through the collection against the same SQL run directly on the sqlite3 C API, in
// one run: 100,000 generated tracks (with their artists, albums, composers and genres) inserted in
// transactions of 1,000 tracks, then 10,000 of them deleted in transactions of 1,000. The schema's
// triggers run on both sides; the collection's side also records every changed row and posts its
// notifications. Each side reports tracks per second, and ratio = collection rate / C API rate (target:
// at least 0.8).

#include "bench/support/SQLiteStartup.h"
#include "library/LXCollection.h"
#include "tests/support/TemporaryDirectory.h"

#include "database/Database.h"
#include "database/SQLiteShims.h"
#include "database/Statement.h"
#include "database/VantorDB.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/URL.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vantordb::Database;
using Clock = std::chrono::steady_clock;

// Both sides commit every kBatch tracks, which makes 100 insert transactions and 10 delete
// transactions; kTracks and kDeleted are multiples of kBatch, so no batch is partial.
constexpr std::int64_t kTracks = 100'000;
constexpr std::int64_t kDeleted = 10'000;
constexpr std::int64_t kBatch = 1'000;

// One generated track, made before any timing so that both sides write the same values.
struct Track {
    std::string url;
    std::string title;
    std::string artist;
    std::string album;
    std::string composer;
    std::string genre;
    // Position in the album, k % 12 + 1, so 1 to 12 as each album's twelve tracks follow one
    // another.
    std::int64_t number;
    // 180 to 299 seconds, repeating every 120 tracks.
    double duration;
};

// Built on the first call by the static initializer and kept for the whole process, so its strings
// outlive every statement that binds them with SQLITE_STATIC.
const std::vector<Track> &tracks() {
    static const std::vector<Track> generated = [] {
        std::vector<Track> tracks;
        tracks.reserve(kTracks);
        for (std::int64_t k = 0; k < kTracks; ++k) {
            // Twelve tracks per album (k / 12) and 4,000 artists cycled over the albums: track
            // 50,000 is on album 4,166 by artist 166, so artist 166 also has albums 166 and 8,166.
            const std::int64_t artist = (k / 12) % 4'000;
            // Composers repeat every 1,500 tracks and genres every 40, so most name lookups find a
            // row; only the first track with each name inserts one.
            tracks.push_back({"file:///music/" + std::to_string(k) + ".flac", "Track " + std::to_string(k),
                              "Artist " + std::to_string(artist), "Album " + std::to_string(k / 12),
                              "Composer " + std::to_string(k % 1'500), "Genre " + std::to_string(k % 40), k % 12 + 1,
                              180.0 + static_cast<double>(k % 120)});
        }
        return tracks;
    }();
    return generated;
}

// Every 10th track.
std::vector<std::int64_t> deletedTracks() {
    std::vector<std::int64_t> rowids;
    for (std::int64_t k = 0; k < kDeleted; ++k) {
        // With the stride 100,000 / 10,000 = 10 the ids are 1, 11, 21 … 99,991; they name tracks
        // because a fresh table numbers the inserted tracks 1 to 100,000 in order.
        rowids.push_back(k * (kTracks / kDeleted) + 1);
    }
    return rowids;
}

// Each name is looked up before it is inserted, so every artist, composer and genre gets one row
// however many tracks carry it.
constexpr const char *selectArtist = "SELECT id FROM artist WHERE name = ?1;";
constexpr const char *insertArtist = "INSERT INTO artist (name) VALUES (?1);";
constexpr const char *selectComposer = "SELECT id FROM composer WHERE name = ?1;";
constexpr const char *insertComposer = "INSERT INTO composer (name) VALUES (?1);";
constexpr const char *selectGenre = "SELECT id FROM genre WHERE name = ?1;";
constexpr const char *insertGenre = "INSERT INTO genre (name) VALUES (?1);";
// Albums are matched on title and artist together; the album row also stores the artist's name.
constexpr const char *selectAlbum = "SELECT id FROM album WHERE title = ?1 AND artist_id = ?2;";
constexpr const char *insertAlbum = "INSERT INTO album (title, artist_id, artist_name) VALUES (?1, ?2, ?3);";
constexpr const char *insertTrack =
    "INSERT INTO track (url, title, artist_name, album_title, composer_name, genre_name, track_number, duration, "
    "artist_id, album_id, album_artist_id, composer_id, genre_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13);";
// carray binds a whole batch of ids as one parameter, so each delete batch is one run of one
// statement.
constexpr const char *deleteTracks = "DELETE FROM track WHERE id IN carray(?1);";

// The layer's side: cached statements on the collection's connection, inside the collection's transactions.
struct LayerWriter {
    explicit LayerWriter(Database &db) : db(db) {
        for (const char *sql : {selectArtist, insertArtist, selectComposer, insertComposer, selectGenre, insertGenre,
                                selectAlbum, insertAlbum, insertTrack, deleteTracks}) {
            // Each statement is registered under its own text, the key that the
            // withPreparedStatement calls below pass, so every write reuses a statement prepared
            // here once.
            db.prepareStatement(sql, std::string(sql));
        }
    }

    // Returns the id of the row named name, inserting that row first when the select finds none; a
    // new row's id is the connection's last insert rowid, read right after the insert.
    std::int64_t nameRow(const char *select, const char *insert, const std::string &name) {
        const std::optional<std::int64_t> found =
            db.withPreparedStatement(std::string(select), [&](vantordb::Statement &statement) {
                return statement.bind(name, 1).optionalFront<std::int64_t>();
            });
        if (found) {
            return *found;
        }
        db.withPreparedStatement(std::string(insert),
                                 [&](vantordb::Statement &statement) { statement.bind(name, 1).execute(); });
        return *db.lastInsertRowid();
    }

    // The four referenced rows are resolved before the track, because the track row carries their
    // ids.
    void write(const Track &track) {
        const std::int64_t artist = nameRow(selectArtist, insertArtist, track.artist);
        const std::int64_t composer = nameRow(selectComposer, insertComposer, track.composer);
        const std::int64_t genre = nameRow(selectGenre, insertGenre, track.genre);
        std::optional<std::int64_t> album =
            db.withPreparedStatement(std::string(selectAlbum), [&](vantordb::Statement &statement) {
                return statement.bind(track.album, 1).bind(artist, 2).optionalFront<std::int64_t>();
            });
        if (!album) {
            db.withPreparedStatement(std::string(insertAlbum), [&](vantordb::Statement &statement) {
                statement.bind(track.album, 1).bind(artist, 2).bind(track.artist, 3).execute();
            });
            album = db.lastInsertRowid();
        }
        db.withPreparedStatement(std::string(insertTrack), [&](vantordb::Statement &statement) {
            // The artist id is bound twice, as the track's artist and as its album artist.
            statement.bindParameterValues(track.url, track.title, track.artist, track.album, track.composer,
                                          track.genre, track.number, track.duration, artist, *album, artist, composer,
                                          genre);
            statement.execute();
        });
    }

    // Deletes every given id in one run of the carray statement; an id with no track matches no
    // row.
    void remove(const std::vector<std::int64_t> &rowids) {
        db.withPreparedStatement(std::string(deleteTracks),
                                 [&](vantordb::Statement &statement) { statement.bindArray(rowids, 1).execute(); });
    }

    // The connection the writer was built on; runThroughCollection drops the writer on the
    // database queue before the collection goes.
    Database &db;
};

// Runs the batches as asynchronous collection transactions and waits for the last.
template <typename Block>
void inCollectionTransactions(LXCollection &collection, std::int64_t batches, Block &&block) {
    // Every batch joins this group, so the wait at the end returns only once every batch has
    // completed.
    const auto group = dispatch::DispatchGroup::create();
    for (std::int64_t batch = 0; batch < batches; ++batch) {
        // block is captured by reference, which holds because this function does not return before
        // group->wait(); batch is copied so each transaction keeps its own number.
        collection.performAsynchronousTransaction(
            group,
            [&block, batch](Database &db) {
                block(db, batch);
                return Database::TransactionCompletion::commit;
            },
            [](const LXCollection::TransactionResult &result) {
                // A failed batch ends the process, so no timing is reported for a run with missing
                // rows.
                if (result.isFailure()) {
                    std::abort();
                }
            });
    }
    // Blocking here makes the caller's next clock reading include every batch.
    group->wait();
}

struct Rates {
    double insertSeconds;
    double deleteSeconds;
};

// Returns the seconds of the insert phase and of the delete phase; both include queuing the
// asynchronous transactions and waiting for them.
Rates runThroughCollection(const std::string &path) {
    const auto collection = std::make_shared<LXCollection>();
    collection->open(foundation::URL::fileURL(path));
    std::unique_ptr<LayerWriter> writer;
    // The writer prepares its statements on the collection's connection, so it is built on the
    // database queue; writer is set once sync returns.
    collection->databaseQueue()->sync([&](Database &db) { writer = std::make_unique<LayerWriter>(db); });

    const Clock::time_point start = Clock::now();
    // Batch b writes tracks b * 1,000 to b * 1,000 + 999; batch 7, for example, writes 7,000 to
    // 7,999.
    inCollectionTransactions(*collection, kTracks / kBatch, [&](Database &, std::int64_t batch) {
        for (std::int64_t k = batch * kBatch; k < (batch + 1) * kBatch; ++k) {
            writer->write(tracks()[static_cast<std::size_t>(k)]);
        }
    });
    const Clock::time_point inserted = Clock::now();
    // The ids are built after the insert clock reading on both sides, so each side's delete time
    // includes this alike.
    const std::vector<std::int64_t> doomed = deletedTracks();
    inCollectionTransactions(*collection, kDeleted / kBatch, [&](Database &, std::int64_t batch) {
        // Batch b takes doomed[b * 1,000] up to doomed[b * 1,000 + 999]; batch 3, for example,
        // deletes ids 30,001 to 39,991.
        writer->remove(
            std::vector<std::int64_t>(doomed.begin() + batch * kBatch, doomed.begin() + (batch + 1) * kBatch));
    });
    const Clock::time_point deleted = Clock::now();
    collection->databaseQueue()->sync([&](Database &db) {
        // The writer's statements are released on the queue, before the collection that owns the
        // connection goes at the end of this function.
        writer.reset();
        // 100,000 − 10,000 = 90,000 rows must remain; any other count throws, so a run that wrote
        // or deleted other rows reports no rates.
        if (db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>() != kTracks - kDeleted) {
            throw std::runtime_error("the collection wrote another number of tracks");
        }
    });
    return {std::chrono::duration<double>(inserted - start).count(),
            std::chrono::duration<double>(deleted - inserted).count()};
}

// The C API's side: the same statements, prepared once, on a connection set up as the collection's.
class RawWriter {
public:
    explicit RawWriter(const std::string &path) {
        // The schema is the collection's: made by opening one on the file, which is then closed.
        {
            // The collection is dropped at the end of this block, so afterwards only the raw
            // connection holds the file.
            const auto collection = std::make_shared<LXCollection>();
            collection->open(foundation::URL::fileURL(path));
        }
        // The flags have no SQLITE_OPEN_CREATE, so this open needs the file that the collection
        // has just made.
        check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), "sqlite3_open_v2");
        exec("PRAGMA journal_mode = WAL;");
        // SQLite keeps foreign keys off unless each connection turns them on, so the raw side has
        // to set this to check the same references.
        exec("PRAGMA foreign_keys = ON;");
        // The order of this list fixes the indices into statements_: 0 and 1 artist, 2 and 3
        // composer, 4 and 5 genre, 6 and 7 album select and insert, 8 track insert, 9 delete.
        for (const char *sql : {selectArtist, insertArtist, selectComposer, insertComposer, selectGenre, insertGenre,
                                selectAlbum, insertAlbum, insertTrack, deleteTracks}) {
            sqlite3_stmt *stmt = nullptr;
            // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement is kept for many runs; a
            // failure throws with the SQL text in the message.
            check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), sql);
            statements_.push_back(stmt);
        }
    }
    // Statements are finalized first; sqlite3_close_v2 would otherwise hold the connection open
    // until they were.
    ~RawWriter() {
        for (sqlite3_stmt *stmt : statements_) {
            sqlite3_finalize(stmt);
        }
        sqlite3_close_v2(db_);
    }

    void exec(const char *sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), sql); }

    // Runs the same steps and bindings as LayerWriter::write; an album id of 0 stands for no
    // matching row, as nameRow treats names.
    void write(const Track &track) {
        const std::int64_t artist = nameRow(0, track.artist);
        const std::int64_t composer = nameRow(2, track.composer);
        const std::int64_t genre = nameRow(4, track.genre);
        sqlite3_stmt *select = statements_[6];
        bindText(select, 1, track.album);
        sqlite3_bind_int64(select, 2, artist);
        std::int64_t album = 0;
        if (step(select) == SQLITE_ROW) {
            album = sqlite3_column_int64(select, 0);
        }
        // The column is read before the reset, because after the reset the row is gone.
        sqlite3_reset(select);
        if (album == 0) {
            sqlite3_stmt *insert = statements_[7];
            bindText(insert, 1, track.album);
            sqlite3_bind_int64(insert, 2, artist);
            bindText(insert, 3, track.artist);
            step(insert);
            sqlite3_reset(insert);
            album = sqlite3_last_insert_rowid(db_);
        }
        sqlite3_stmt *insert = statements_[8];
        bindText(insert, 1, track.url);
        bindText(insert, 2, track.title);
        bindText(insert, 3, track.artist);
        bindText(insert, 4, track.album);
        bindText(insert, 5, track.composer);
        bindText(insert, 6, track.genre);
        sqlite3_bind_int64(insert, 7, track.number);
        sqlite3_bind_double(insert, 8, track.duration);
        sqlite3_bind_int64(insert, 9, artist);
        sqlite3_bind_int64(insert, 10, album);
        sqlite3_bind_int64(insert, 11, artist);
        sqlite3_bind_int64(insert, 12, composer);
        sqlite3_bind_int64(insert, 13, genre);
        step(insert);
        sqlite3_reset(insert);
    }

    // SQLITE_TRANSIENT makes SQLite copy the ids, so the temporary vector that the caller passes
    // can go as soon as this returns.
    void remove(const std::vector<std::int64_t> &rowids) {
        sqlite3_stmt *remove = statements_[9];
        check(sqlite3_carray_bind(remove, 1, const_cast<std::int64_t *>(rowids.data()), static_cast<int>(rowids.size()),
                                  SQLITE_CARRAY_INT64, SQLITE_TRANSIENT),
              "sqlite3_carray_bind");
        step(remove);
        sqlite3_reset(remove);
    }

private:
    // index names the select statement and index + 1 its insert; 2, for example, looks up a
    // composer and 3 inserts one.
    std::int64_t nameRow(std::size_t index, const std::string &name) {
        sqlite3_stmt *select = statements_[index];
        bindText(select, 1, name);
        std::int64_t id = 0;
        if (step(select) == SQLITE_ROW) {
            id = sqlite3_column_int64(select, 0);
        }
        sqlite3_reset(select);
        // A found id of 0 is taken as no row; the rowids of the new rows start at 1.
        if (id != 0) {
            return id;
        }
        sqlite3_stmt *insert = statements_[index + 1];
        bindText(insert, 1, name);
        step(insert);
        sqlite3_reset(insert);
        return sqlite3_last_insert_rowid(db_);
    }

    // SQLITE_STATIC binds without copying, so text must stay alive until the statement runs; each
    // text bound here lives in the static vector from tracks().
    static void bindText(sqlite3_stmt *stmt, int index, const std::string &text) {
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }

    // SQLITE_ROW and SQLITE_DONE are a step's two successful results and go back to the caller;
    // any other result reaches check, which throws because it is not SQLITE_OK.
    int step(sqlite3_stmt *stmt) {
        const int result = sqlite3_step(stmt);
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            check(result, sqlite3_sql(stmt));
        }
        return result;
    }

    // The message names the SQL or call that failed; while db_ is still null, the text comes from
    // the result code alone.
    void check(int result, const char *what) {
        if (result != SQLITE_OK) {
            throw std::runtime_error(std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result)));
        }
    }

    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
};

// Uses the same batch boundaries as runThroughCollection, each batch inside an explicit BEGIN
// DEFERRED and COMMIT pair on one connection; the writer is built before start, so making the
// schema is not timed.
Rates runThroughCAPI(const std::string &path) {
    RawWriter writer(path);
    const Clock::time_point start = Clock::now();
    for (std::int64_t batch = 0; batch < kTracks / kBatch; ++batch) {
        writer.exec("BEGIN DEFERRED TRANSACTION;");
        for (std::int64_t k = batch * kBatch; k < (batch + 1) * kBatch; ++k) {
            writer.write(tracks()[static_cast<std::size_t>(k)]);
        }
        writer.exec("COMMIT TRANSACTION;");
    }
    const Clock::time_point inserted = Clock::now();
    const std::vector<std::int64_t> doomed = deletedTracks();
    for (std::int64_t batch = 0; batch < kDeleted / kBatch; ++batch) {
        writer.exec("BEGIN DEFERRED TRANSACTION;");
        writer.remove(
            std::vector<std::int64_t>(doomed.begin() + batch * kBatch, doomed.begin() + (batch + 1) * kBatch));
        writer.exec("COMMIT TRANSACTION;");
    }
    const Clock::time_point deleted = Clock::now();
    return {std::chrono::duration<double>(inserted - start).count(),
            std::chrono::duration<double>(deleted - inserted).count()};
}

// Each iteration writes both sides on fresh files, alternating which goes first.
void CollectionWrites(benchmark::State &state) {
    bench_support::initializeSQLite();
    // The 100,000 tracks are generated here, before the loop, so that neither side's first run
    // pays for them.
    tracks();
    Rates layer{0, 0};
    Rates raw{0, 0};
    std::int64_t iteration = 0;
    for (auto _ : state) {
        // A new directory each iteration, so both sides start on empty files and no iteration sees
        // the rows of the one before.
        TemporaryDirectory directory("lyrafon-library-bench-");
        // Returns the collection's total seconds, the only time reported to the benchmark; the C
        // API side only adds to raw.
        const auto runLayer = [&] {
            const Rates rates = runThroughCollection(directory.pathFor("collection.sqlite").string());
            layer.insertSeconds += rates.insertSeconds;
            layer.deleteSeconds += rates.deleteSeconds;
            return rates.insertSeconds + rates.deleteSeconds;
        };
        const auto runRaw = [&] {
            const Rates rates = runThroughCAPI(directory.pathFor("raw.sqlite").string());
            raw.insertSeconds += rates.insertSeconds;
            raw.deleteSeconds += rates.deleteSeconds;
        };
        double elapsed = 0;
        // Iterations 0 and 2 run the collection first and 1 and 3 the C API first, so with the
        // four registered iterations each side leads twice.
        if (iteration++ % 2 == 0) {
            elapsed = runLayer();
            runRaw();
        } else {
            runRaw();
            elapsed = runLayer();
        }
        state.SetIterationTime(elapsed);
    }
    const double iterations = static_cast<double>(state.iterations());
    // Rates over all iterations: 4 iterations of 100,000 tracks in 80 s of inserts give 5,000
    // tracks per second.
    state.counters["insert_tracks_per_s"] = iterations * kTracks / layer.insertSeconds;
    state.counters["insert_raw_tracks_per_s"] = iterations * kTracks / raw.insertSeconds;
    // Both sides wrote the same number of tracks, so raw seconds / layer seconds equals collection
    // rate / C API rate: 16 s against 20 s gives 0.8.
    state.counters["insert_ratio"] = raw.insertSeconds / layer.insertSeconds;
    state.counters["delete_tracks_per_s"] = iterations * kDeleted / layer.deleteSeconds;
    state.counters["delete_raw_tracks_per_s"] = iterations * kDeleted / raw.deleteSeconds;
    state.counters["delete_ratio"] = raw.deleteSeconds / layer.deleteSeconds;
}

} // namespace

// With manual time the reported time is only the collection's seconds from SetIterationTime; four
// iterations keep the alternation even.
BENCHMARK(CollectionWrites)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(4);
