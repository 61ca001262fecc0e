// Editing the metadata of 10,000 of the 20,000 tracks of a generated library through the collection, against
// the same SQL run on the sqlite3 C API over an identical copy of the library, in one run:
// - CommonMetadata: reading what the tracks share (the tag query and the artwork query, the tracks named by
//   their ids in decimal), as the editor does before it opens;
// - ArtistChange: saving a new artist for all of them (the artist row, the tracks' update and everything the
//   triggers do for it) in one savepoint of one transaction.
// Each reports edits per second on both sides and ratio = collection rate / C API rate (target: at least 0.8).
// - ParallelFileWrites: a new title written into 200 FLAC files (made by flac) by the concurrent loop of a
//   save, against the same writes one file after the other; speedup = one-by-one time / parallel time.

#include "bench/support/RawSQLite.h"
#include "bench/support/SQLiteStartup.h"
#include "library/LXCollection.h"
#include "library/LXMetadata.h"
#include "tests/support/TemporaryDirectory.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/URL.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using vantordb::Database;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 20'000;
// The edited tracks are the odd ids 1 to 19,999, half of the library.
constexpr int kEdited = 10'000;

using bench_support::check;
using bench_support::exec;

// A raw connection set up as the collection sets up its own.
struct RawConnection {
    // Without SQLITE_OPEN_CREATE the file must already exist; foreign keys are set on each
    // connection because SQLite keeps them per connection.
    explicit RawConnection(const std::string &path) {
        check(nullptr, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "sqlite3_open_v2");
        exec(db, "PRAGMA journal_mode = WAL;");
        exec(db, "PRAGMA foreign_keys = ON;");
    }
    ~RawConnection() { sqlite3_close_v2(db); }
    // Not copyable, since a copy would close the same handle a second time in its destructor.
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    sqlite3 *db = nullptr;
};

// Every other track of the library is edited.
std::string editedTracks() {
    // For 10,000 ids the list runs 1,3,5,…,19,999, 54,444 characters, and is pasted into SQL texts
    // such as the update in ArtistChange.
    std::string ids;
    for (int k = 0; k < kEdited; ++k) {
        ids += (ids.empty() ? "" : ",") + std::to_string(2 * k + 1);
    }
    return ids;
}

// Two identical library files: the collection's schema, then tracks of 500 artists, 2,000 albums, values in
// every read column that the edited tracks share or not, two images linked to every edited track and one to
// a few.
class Library {
public:
    Library() {
        bench_support::initializeSQLite();
        {
            const auto collection = std::make_shared<LXCollection>();
            // Opening a collection writes the schema; it is closed at the end of this block,
            // before the raw connection fills the file.
            collection->open(foundation::URL::fileURL(collectionPath()));
        }
        // fill ends with a truncating checkpoint, so all rows are in the main file and copying
        // that file alone gives the raw side an identical library.
        fill();
        // The raw side works on a copy of the filled file.
        std::filesystem::copy_file(collectionPath(), rawPath());
    }

    // Both files sit in the temporary directory and are removed with it.
    std::string collectionPath() const { return directory.pathFor("collection.sqlite").string(); }
    std::string rawPath() const { return directory.pathFor("raw.sqlite").string(); }

    TemporaryDirectory directory{"lyrafon-metadata-bench-"};

private:
    // Writes through a raw connection that closes when fill returns, before the constructor copies
    // the file.
    void fill() const {
        RawConnection raw(collectionPath());
        exec(raw.db, "BEGIN;");
        exec(raw.db, "INSERT INTO artist (name, sort_name) SELECT 'Artist ' || value, 'Sort ' || value FROM "
                     "generate_series(1, 500);");
        exec(raw.db, "INSERT INTO composer (name) VALUES ('Composer');");
        exec(raw.db, "INSERT INTO genre (name) VALUES ('Genre');");
        // 2,000 albums, album n by artist n % 500 + 1; album 1, for example, is by artist 2.
        exec(raw.db, "INSERT INTO album (title, artist_id, artist_name) SELECT 'Album ' || value, value % 500 + 1, "
                     "'Artist ' || (value % 500 + 1) FROM generate_series(1, 2000);");
        // Tracks go ten to an album: series value v lands on album v / 10 % 2,000 + 1 by that
        // album's artist, so v = 1,234 is on album 124 by artist 125; rating, release date,
        // composer and genre are the same on every track, while track number and replay gain vary.
        exec(raw.db,
             "INSERT INTO track (url, title, artist_name, album_title, composer_name, genre_name, track_number, "
             "track_total, disc_number, disc_total, release_date, rating, replay_gain_track_gain, "
             "replay_gain_track_peak, artist_id, album_id, album_artist_id, composer_id, genre_id) "
             "SELECT 'file:///music/' || value || '.flac', 'Track ' || value, 'Artist ' || artist, 'Album ' || album, "
             "'Composer', 'Genre', value % 10 + 1, 10, 1, 1, '2001', 60, -(value % 100) / 10.0, 0.98765, artist, "
             "album, artist, 1, 1 FROM (SELECT value, value / 10 % 2000 + 1 AS album, (value / 10 % 2000 + 1) % 500 "
             "+ 1 AS artist FROM generate_series(0, " +
                 std::to_string(kTracks - 1) + "));");
        // Three images of 60,000, 80,000 and 70,000 zero bytes, told apart by hash 1, 2 and 3.
        exec(raw.db, "INSERT INTO image (data, thumbnail_data, hash) VALUES (zeroblob(60000), zeroblob(4000), 1), "
                     "(zeroblob(80000), zeroblob(4000), 2), (zeroblob(70000), zeroblob(4000), 3);");
        // The images with hash 1 and 2 go to every odd track, that is every edited one, so those
        // two are the images the edited tracks share.
        exec(raw.db, "INSERT INTO artwork (image_id, track_id) SELECT image.id, track.id FROM image, track WHERE "
                     "track.id % 2 = 1 AND image.hash < 3;");
        // The image with id 3 goes only to tracks 1 to 99, edited or not, so the edited tracks do
        // not all share it.
        exec(raw.db, "INSERT INTO artwork (image_id, track_id) SELECT 3, id FROM track WHERE id < 100;");
        exec(raw.db, "COMMIT;");
        // Truncating the write-ahead log moves every committed page into the main file, which is
        // the file the constructor copies.
        exec(raw.db, "PRAGMA wal_checkpoint(TRUNCATE);");
    }
};

// What a C API caller reads from a row: every column copied out by its type.
using RawValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// Appends the rows of sql to rows, copying text and blob data out of SQLite; the statement is
// prepared on every call, so a timed raw read includes its preparation.
void readRows(sqlite3 *db, const std::string &sql, std::vector<std::vector<RawValue>> &rows) {
    sqlite3_stmt *stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr), "prepare");
    int result;
    while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<RawValue> &row = rows.emplace_back();
        // Columns are typed per row rather than per statement; a NULL column becomes monostate
        // through the default case.
        for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
            switch (sqlite3_column_type(stmt, column)) {
            case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column))); break;
            case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, column)); break;
            case SQLITE_TEXT:
                row.emplace_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
                break;
            case SQLITE_BLOB: {
                const auto *bytes = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt, column));
                row.emplace_back(std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(stmt, column)));
                break;
            }
            default: row.emplace_back(std::monostate());
            }
        }
    }
    check(db, result, "step");
    sqlite3_finalize(stmt);
}

// The statements that the collection runs, as SQLite saw them.
std::vector<std::string> tracedStatements(Database &db, const std::function<void()> &run) {
    std::vector<std::string> statements;
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *statement, void *) noexcept {
            static_cast<std::vector<std::string> *>(context)->emplace_back(
                sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
            return 0;
        },
        &statements);
    run();
    // The trace must be removed before returning, because the callback holds a pointer to the
    // local vector.
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    return statements;
}

// The collection open on the library, and a raw connection on its copy.
struct Sides {
    // Members are built in declaration order, so the library's files exist before raw opens the
    // copy and before the collection opens the original here.
    Sides() { collection->open(foundation::URL::fileURL(library.collectionPath())); }

    const Library library;
    const std::string tracks = editedTracks();
    const std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    RawConnection raw{library.rawPath()};
};

void CommonMetadata(benchmark::State &state) {
    Sides sides;
    const std::string &tracks = sides.tracks;
    LXCollection *const collection = sides.collection.get();
    sqlite3 *const raw = sides.raw.db;
    // The raw side runs exactly the texts that the collection prepares.
    std::vector<std::string> statements;
    std::size_t shared = 0;
    // Runs commonMetadata once, untimed, to capture the texts it prepares and to count what it
    // found.
    collection->databaseQueue()->sync([&](Database &db) {
        statements = tracedStatements(db, [&] {
            const LXCollection::CommonMetadata common = LXCollection::commonMetadata(tracks, db);
            shared = common.metadata->initialValues().size() + common.artwork->initialValues().size();
        });
    });
    // The two statements are the tag query and the artwork query; shared adds the tag entries to
    // the images read, and fewer than 10 throws as a reading other than the expected one.
    if (statements.size() != 2 || shared < 10) {
        throw std::runtime_error("the collection read something else");
    }

    double layerSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        // Only the collection's time goes to SetIterationTime; the raw time feeds only the
        // counters.
        Clock::time_point start = Clock::now();
        collection->databaseQueue()->sync(
            [&](Database &db) { benchmark::DoNotOptimize(LXCollection::commonMetadata(tracks, db)); });
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        layerSeconds += elapsed;
        start = Clock::now();
        // Rows from both statements gather in one vector that is new each round, so each round
        // copies everything out again.
        std::vector<std::vector<RawValue>> rows;
        for (const std::string &sql : statements) {
            readRows(raw, sql, rows);
        }
        benchmark::DoNotOptimize(rows);
        rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
    }
    const double iterations = static_cast<double>(state.iterations());
    // One read is one commonMetadata call; ratio = raw seconds / collection seconds, so 8 ms
    // against 10 ms gives 0.8.
    state.counters["reads_per_s"] = iterations / layerSeconds;
    state.counters["raw_reads_per_s"] = iterations / rawSeconds;
    state.counters["ratio"] = rawSeconds / layerSeconds;
}

void ArtistChange(benchmark::State &state) {
    Sides sides;
    const std::string &tracks = sides.tracks;
    LXCollection *const collection = sides.collection.get();
    sqlite3 *const raw = sides.raw.db;
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *update = nullptr;
    // Prepared once, outside the loop; OR IGNORE leaves an existing artist row untouched.
    check(
        raw,
        sqlite3_prepare_v2(raw, "INSERT OR IGNORE INTO artist (name,sort_name) VALUES (?1,?2);", -1, &insert, nullptr),
        "prepare");
    // The update sets only artist_id, finding the new artist by name; the ids are part of the
    // text, so ?1 is the statement's only parameter.
    const std::string updateSQL =
        "UPDATE track SET artist_id = (SELECT id FROM artist WHERE name = ?1 LIMIT 1) WHERE id IN (" + tracks + ");";
    check(raw, sqlite3_prepare_v2(raw, updateSQL.c_str(), -1, &update, nullptr), "prepare");

    double layerSeconds = 0;
    double rawSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        // A new name each round, so every round inserts an artist row and moves all 10,000 tracks
        // to it rather than writing the same value again.
        const std::string name = "Edited " + std::to_string(++round);
        // The artist starts as the multiple-values marker, which is what the edited tracks with
        // their differing artists read as, and the next line sets the new name.
        LXTagMetadata metadata({{KMRAudioMetadataKeyArtist, LXMetadataMultipleValues()}});
        metadata.setValue(name, KMRAudioMetadataKeyArtist);
        const LXArtworkMetadata artwork;
        // The timed part covers the whole transaction, commit included.
        Clock::time_point start = Clock::now();
        collection->performSynchronousTransaction([&](Database &db) {
            LXCollection::applyMetadataChangesInSavepoint(db, metadata, artwork, tracks);
            return Database::TransactionCompletion::commit;
        });
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        layerSeconds += elapsed;

        start = Clock::now();
        // The raw side follows the same shape: one savepoint inside one deferred transaction,
        // released before the commit.
        exec(raw, "BEGIN DEFERRED TRANSACTION;");
        exec(raw, "SAVEPOINT edit;");
        // SQLITE_STATIC holds because name lives to the end of the round, by which point both
        // statements have run and been reset; sort_name is bound NULL.
        sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_null(insert, 2);
        check(raw, sqlite3_step(insert), "insert");
        sqlite3_reset(insert);
        sqlite3_bind_text(update, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        check(raw, sqlite3_step(update), "update");
        sqlite3_reset(update);
        exec(raw, "RELEASE edit;");
        exec(raw, "COMMIT TRANSACTION;");
        rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
    }
    // Finalized before Sides goes at the end of the function, so the raw connection closes with no
    // statements open.
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    // After the last round the collection's file must hold exactly the 10,000 edited tracks under
    // that round's artist name; any other count throws instead of reporting rates.
    const std::int64_t moved = collection->databaseQueue()->sync([&](Database &db) {
        return db.prepare("SELECT count(*) FROM track WHERE artist_name = 'Edited " + std::to_string(round) + "';")
            ->front<std::int64_t>();
    });
    if (moved != kEdited) {
        throw std::runtime_error("the collection changed another number of tracks");
    }
    const double iterations = static_cast<double>(state.iterations());
    // Rates are in tracks per second: 6 rounds of 10,000 tracks in 3 s give 20,000.
    state.counters["tracks_per_s"] = iterations * kEdited / layerSeconds;
    state.counters["raw_tracks_per_s"] = iterations * kEdited / rawSeconds;
    state.counters["ratio"] = rawSeconds / layerSeconds;
}

// Ten seconds of a stereo 16-bit sine as raw little-endian samples.
std::vector<std::uint8_t> sineSamples() {
    // 441,000 frames at 44,100 Hz make ten seconds; each frame writes one 440 Hz sample of
    // amplitude 12,000 to both channels, low byte first, so 4 bytes a frame and 1,764,000 bytes in
    // all.
    std::vector<std::uint8_t> bytes;
    for (int frame = 0; frame < 441'000; ++frame) {
        const auto sample = static_cast<std::int16_t>(12'000 * std::sin(2 * M_PI * 440 * frame / 44'100.0));
        for (int channel = 0; channel < 2; ++channel) {
            bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
            bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
        }
    }
    return bytes;
}

// The same FLAC file, made once by flac, copied `count` times under the prefix.
std::vector<foundation::URL> flacFiles(const TemporaryDirectory &directory, const std::string &prefix,
                                       std::size_t count) {
    // tone.flac is encoded once per directory; the second call finds it and only copies it, so
    // both sets of files hold the same bytes.
    const std::filesystem::path raw = directory.pathFor("tone.raw");
    const std::filesystem::path flac = directory.pathFor("tone.flac");
    if (!std::filesystem::exists(flac)) {
        const std::vector<std::uint8_t> samples = sineSamples();
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char *>(samples.data()), static_cast<std::streamsize>(samples.size()));
        // The raw-format flags describe the bytes from sineSamples, 2 channels of signed 16-bit
        // little-endian samples at 44,100 Hz; -f overwrites the output, -s keeps flac quiet, and
        // the shell gets the paths in single quotes.
        const std::string command = "flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 "
                                    "--bps=16 --sample-rate=44100 -o '" +
                                    flac.string() + "' '" + raw.string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("flac could not make the file");
        }
    }
    std::vector<foundation::URL> urls;
    for (std::size_t k = 0; k < count; ++k) {
        const std::filesystem::path copy = directory.pathFor(prefix + std::to_string(k) + ".flac");
        // copy_file fails when the name already exists, so each call needs its own prefix, as
        // "parallel" and "one" below.
        std::filesystem::copy_file(flac, copy);
        urls.push_back(foundation::URL::fileURL(copy.string()));
    }
    return urls;
}

void ParallelFileWrites(benchmark::State &state) {
    // Skips with an error, rather than failing, when no flac command is found.
    if (std::system("command -v flac >/dev/null 2>&1") != 0) {
        state.SkipWithError("the command-line tool flac is not installed");
        return;
    }
    constexpr std::size_t kFiles = 200;
    const TemporaryDirectory directory("lyrafon-file-writes-bench-");
    const std::vector<foundation::URL> parallel = flacFiles(directory, "parallel", kFiles);
    // Each loop gets its own copies, so neither loop writes files that the other has just written.
    const std::vector<foundation::URL> oneByOne = flacFiles(directory, "one", kFiles);
    // Atomic because the handler can run on several of the concurrent loop's workers at once.
    std::atomic<int> failures = 0;
    const LXCollection::MetadataErrorHandler handler = [&](std::exception_ptr) { ++failures; };

    double parallelSeconds = 0;
    double oneByOneSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        LXTagMetadata metadata;
        // A new title each round, so every round's write changes each file.
        metadata.setValue("Round " + std::to_string(++round), KMRAudioMetadataKeyTitle);
        const LXArtworkMetadata artwork;
        const auto timeParallel = [&] {
            const Clock::time_point start = Clock::now();
            // concurrentPerform runs the block for indices 0 to 199 and returns once all have
            // finished, so the clock covers every write.
            dispatch::DispatchQueue::concurrentPerform(kFiles, [&](std::size_t index) {
                LXCollection::writeMetadataChangesToFile(index, parallel, metadata, artwork, handler);
            });
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        const auto timeOneByOne = [&] {
            const Clock::time_point start = Clock::now();
            for (std::size_t index = 0; index < kFiles; ++index) {
                LXCollection::writeMetadataChangesToFile(index, oneByOne, metadata, artwork, handler);
            }
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        double elapsed = 0;
        // Odd rounds time the parallel loop first and even rounds the one-by-one loop, so over ten
        // rounds each goes first five times.
        if (round % 2 == 1) {
            elapsed = timeParallel();
            oneByOneSeconds += timeOneByOne();
        } else {
            oneByOneSeconds += timeOneByOne();
            elapsed = timeParallel();
        }
        parallelSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    // Failures are checked after timing; any failed write skips the result instead of reporting
    // rates for files that were not written.
    if (failures.load() != 0) {
        state.SkipWithError("some files could not be written");
        return;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["files_per_s"] = iterations * kFiles / parallelSeconds;
    state.counters["one_by_one_files_per_s"] = iterations * kFiles / oneByOneSeconds;
    // speedup = one-by-one seconds / parallel seconds, so 8 s against 2 s gives 4.
    state.counters["speedup"] = oneByOneSeconds / parallelSeconds;
}

} // namespace

// With manual time only the collection's seconds, or the parallel loop's, are reported; the fixed
// iteration counts bound how long each benchmark runs.
BENCHMARK(CommonMetadata)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(ArtistChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(ParallelFileWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
