// Recording plays through the statistics recorder against the same INSERTs run directly on the sqlite3 C
// API, in one run: 10,000 "playback complete" notifications, each one play_count row over 100 tracks, posted
// on the default centre as a player's event queue posts them; the recorder prepares each statement afresh
// and commits each row in a transaction of its own on the collection's queue, and the C API side does the
// same (prepare, bind, step, finalize, one transaction per row) on a connection set up as the collection's.
// The schema's triggers run on both sides; the recorder's side also goes through the collection's change
// recording. Each side reports rows per second, and ratio = recorder rate / C API rate (target: at least
// 0.5).

#include "bench/support/RawSQLite.h"
#include "bench/support/SQLiteStartup.h"
#include "library/LXCollection.h"
#include "library/LXPlayableItem.h"
#include "playback/LXStatisticsRecorder.h"
#include "playback/player/LXPlayerNotifications.h"
#include "tests/support/TemporaryDirectory.h"

#include "database/Database.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vantordb::Database;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kRows = 10'000;
constexpr std::int64_t kTracks = 100;

constexpr const char *insertPlayCount = "INSERT INTO play_count (track_id) VALUES (?1);";

// The track of row k, the same on both sides.
std::int64_t trackOf(std::int64_t k) {
    return k % kTracks + 1;
}

// Opens a collection on the file (making the schema) and gives it the tracks that the rows name.
std::shared_ptr<LXCollection> openLibrary(const std::string &path, bool withRecorder) {
    if (withRecorder) {
        LXStatisticsRecorder::install();
    }
    const auto collection = std::make_shared<LXCollection>();
    collection->open(foundation::URL::fileURL(path));
    LXCollection::setStatisticsRecorderFactory(nullptr);
    collection->performSynchronousTransaction([](Database &db) {
        for (const char *table : {"artist", "composer", "genre"}) {
            db.execute(std::string("INSERT INTO ") + table + " (name) VALUES ('');");
        }
        db.execute("INSERT INTO album (title, artist_id) VALUES ('', 1);");
        for (std::int64_t track = 1; track <= kTracks; ++track) {
            db.execute("INSERT INTO track (id, url, artist_id, album_id, album_artist_id, composer_id, genre_id) "
                       "VALUES (?1, ?2, 1, 1, 1, 1, 1);",
                       {vantordb::DatabaseValue(track),
                        vantordb::DatabaseValue("file:///music/" + std::to_string(track) + ".flac")});
        }
        return Database::TransactionCompletion::commit;
    });
    return collection;
}

std::int64_t playCountRows(LXCollection &collection) {
    return collection.databaseQueue()->sync(
        [](Database &db) { return db.prepare("SELECT count(*) FROM play_count;")->front<std::int64_t>(); });
}

double runThroughRecorder(const std::string &path) {
    const std::shared_ptr<LXCollection> collection = openLibrary(path, true);
    if (!collection->statisticsRecorder()) {
        throw std::runtime_error("the collection made no statistics recorder");
    }
    // Made before the timing: the player makes them, not the recorder.
    std::vector<foundation::Notification> notifications;
    notifications.reserve(kRows);
    static const int player = 0;
    for (std::int64_t k = 0; k < kRows; ++k) {
        notifications.push_back(
            {LXPlayerPlaybackComplete(), &player,
             foundation::Dictionary{
                 {LXPlayableItemKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(
                                           LXPlayableItem{trackOf(k), LXTrackContainerType::none()}))}}});
    }
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    const Clock::time_point start = Clock::now();
    for (const foundation::Notification &notification : notifications) {
        center.post(notification);
    }
    // The rows are written once the queue has run what the recorder put on it.
    const std::int64_t written = playCountRows(*collection);
    const Clock::time_point end = Clock::now();
    if (written != kRows) {
        throw std::runtime_error("the recorder wrote " + std::to_string(written) + " rows");
    }
    return std::chrono::duration<double>(end - start).count();
}

double runThroughCAPI(const std::string &path) {
    // The schema and the tracks are the collection's, made by opening one on the file, which is then closed.
    openLibrary(path, false);
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> owner(db, &sqlite3_close_v2);
    bench_support::check(db, opened, "sqlite3_open_v2");
    bench_support::exec(db, "PRAGMA journal_mode = WAL;");
    bench_support::exec(db, "PRAGMA foreign_keys = ON;");
    const Clock::time_point start = Clock::now();
    for (std::int64_t k = 0; k < kRows; ++k) {
        bench_support::exec(db, "BEGIN DEFERRED TRANSACTION;");
        sqlite3_stmt *stmt = nullptr;
        bench_support::check(db, sqlite3_prepare_v2(db, insertPlayCount, -1, &stmt, nullptr), insertPlayCount);
        sqlite3_bind_int64(stmt, 1, trackOf(k));
        const int stepped = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        bench_support::check(db, stepped, insertPlayCount);
        bench_support::exec(db, "COMMIT TRANSACTION;");
    }
    const Clock::time_point end = Clock::now();
    return std::chrono::duration<double>(end - start).count();
}

// Each iteration writes both sides on fresh files, alternating which goes first.
void RecordPlays(benchmark::State &state) {
    bench_support::initializeSQLite();
    double recorderSeconds = 0;
    double rawSeconds = 0;
    std::int64_t iteration = 0;
    for (auto _ : state) {
        TemporaryDirectory directory("lyrafon-statistics-bench-");
        const std::string recorderPath = directory.pathFor("recorder.sqlite").string();
        const std::string rawPath = directory.pathFor("raw.sqlite").string();
        double elapsed = 0;
        if (iteration++ % 2 == 0) {
            elapsed = runThroughRecorder(recorderPath);
            rawSeconds += runThroughCAPI(rawPath);
        } else {
            rawSeconds += runThroughCAPI(rawPath);
            elapsed = runThroughRecorder(recorderPath);
        }
        recorderSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    const double rows = static_cast<double>(state.iterations()) * kRows;
    state.counters["rows_per_s"] = rows / recorderSeconds;
    state.counters["raw_rows_per_s"] = rows / rawSeconds;
    state.counters["ratio"] = rawSeconds / recorderSeconds;
}

} // namespace

BENCHMARK(RecordPlays)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(4);
