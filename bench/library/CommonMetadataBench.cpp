// Reading what the selected tracks share (LXCollection::commonMetadata, as the editor does before it opens) over
// 1,000, 10,000 and 100,000 selected tracks, every other track of a generated library of twice as many, against
// the queries that it ran before (kept below as the reference, the same text and the same reading of the rows)
// on the same connection in the same run. Before timing, both results are checked to be the same: every tag
// value and marker, and the same images with the same data.
// ratio = commonMetadata time / reference time (target at 10,000 tracks: at most 0.2).
//
// Every selected track is linked to two images and a few to a third; the images are small (8 to 12 KB, a
// small cover), since the reference sorts each image's data once per track: larger ones only slow it further.

#include "bench/support/RawSQLite.h"
#include "bench/support/SQLiteStartup.h"
#include "library/LXCollection.h"
#include "library/LXMetadata.h"
#include "library/LXTagColumns.h"
#include "tests/support/TemporaryDirectory.h"

#include "database/Database.h"
#include "database/Row.h"
#include "database/Statement.h"

#include "platform/foundation/URL.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using vantordb::Database;
using Clock = std::chrono::steady_clock;

// The reading as it was, unchanged but for the names.
namespace reference {

std::string tagQuery(const std::string &trackIDs) {
    std::string sql = "SELECT ";
    for (const LXTagColumn &column : LXTagColumns) {
        if (&column != LXTagColumns.data()) {
            sql += ", ";
        }
        const std::string name = column.column;
        sql += "CASE WHEN COUNT(*) - COUNT(" + name + ") > 0 THEN 1 ELSE 0 END + COUNT(DISTINCT " + name + "), " + name;
    }
    return sql + " FROM track WHERE id IN (" + trackIDs + ") LIMIT 1;";
}

template <typename T>
std::optional<LXMetadataValue> optionalValue(const vantordb::Row &row, std::int64_t index) {
    const std::optional<T> value = row.optionalValue<T>(index);
    return value ? std::optional<LXMetadataValue>(*value) : std::nullopt;
}

std::optional<LXMetadataValue> readValue(const vantordb::Row &row, std::int64_t index, LXTagColumnType type) {
    switch (type) {
    case LXTagColumnType::string: return optionalValue<std::string>(row, index);
    case LXTagColumnType::integer: return optionalValue<std::int64_t>(row, index);
    case LXTagColumnType::boolean: return optionalValue<bool>(row, index);
    case LXTagColumnType::real: return optionalValue<float>(row, index);
    }
    return std::nullopt;
}

LXTagMetadata::Values sharedTagValues(const vantordb::Row &row) {
    LXTagMetadata::Values values;
    for (std::size_t i = 0; i < LXTagColumns.size(); ++i) {
        const auto countColumn = static_cast<std::int64_t>(2 * i);
        const std::int64_t distinct = row.value<std::int64_t>(countColumn);
        if (distinct == 1) {
            if (std::optional<LXMetadataValue> value = readValue(row, countColumn + 1, LXTagColumns[i].type)) {
                values.emplace(LXTagColumns[i].key, std::move(*value));
            }
        } else if (distinct > 1) {
            values.emplace(LXTagColumns[i].key, LXMetadataMultipleValues());
        }
    }
    return values;
}

LXCollection::CommonMetadata commonMetadata(const std::string &trackIDs, Database &db) {
    LXTagMetadata::Values tags;
    db.prepare(tagQuery(trackIDs))->results([&](const vantordb::Row &row) { tags = sharedTagValues(row); });

    LXArtworkMetadata::Values images;
    db.prepare("SELECT *\n"
               "  FROM image\n"
               "  JOIN artwork\n"
               "    ON image_id = image.id\n"
               "  JOIN track\n"
               "    ON track_id = track.id\n"
               " WHERE track_id IN (" +
               trackIDs +
               ")\n"
               " GROUP BY artwork.image_id\n"
               "HAVING COUNT(*) = (SELECT COUNT(DISTINCT id)\n"
               "                     FROM track\n"
               "                    WHERE id IN (" +
               trackIDs + "));")
        ->results([&](const vantordb::Row &row) {
            LXImage image(row);
            const std::int64_t rowid = image.rowid;
            images.insert_or_assign(rowid, std::move(image));
        });

    return {std::make_shared<LXTagMetadata>(std::move(tags)), std::make_shared<LXArtworkMetadata>(std::move(images))};
}

} // namespace reference

using bench_support::check;
using bench_support::exec;

// A library of 2 * selected tracks (500 artists, albums of ten tracks) with values in every read column that
// the selected tracks share or not, and the ids of every other track.
class Library {
public:
    explicit Library(int selected) {
        bench_support::initializeSQLite();
        const std::string path = directory.pathFor("collection.sqlite").string();
        {
            const auto opened = std::make_shared<LXCollection>();
            opened->open(foundation::URL::fileURL(path));
        }
        fill(path, selected);
        collection->open(foundation::URL::fileURL(path));
        for (int k = 0; k < selected; ++k) {
            trackIDs += (trackIDs.empty() ? "" : ",") + std::to_string(2 * k + 1);
        }
    }

    TemporaryDirectory directory{"lyrafon-common-metadata-bench-"};
    const std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::string trackIDs;

private:
    static void fill(const std::string &path, int selected) {
        sqlite3 *db = nullptr;
        check(nullptr, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "sqlite3_open_v2");
        const int tracks = 2 * selected;
        const int albums = tracks / 10;
        exec(db, "PRAGMA journal_mode = WAL;");
        exec(db, "BEGIN;");
        exec(db, "INSERT INTO artist (name, sort_name) SELECT 'Artist ' || value, 'Sort ' || value FROM "
                 "generate_series(1, 500);");
        exec(db, "INSERT INTO composer (name) VALUES ('Composer');");
        exec(db, "INSERT INTO genre (name) VALUES ('Genre');");
        exec(db, "INSERT INTO album (title, artist_id, artist_name) SELECT 'Album ' || value, value % 500 + 1, "
                 "'Artist ' || (value % 500 + 1) FROM generate_series(1, " +
                     std::to_string(albums) + ");");
        exec(db, "INSERT INTO track (url, title, artist_name, album_title, composer_name, genre_name, track_number, "
                 "track_total, disc_number, disc_total, release_date, rating, replay_gain_track_gain, "
                 "replay_gain_track_peak, artist_id, album_id, album_artist_id, composer_id, genre_id) "
                 "SELECT 'file:///music/' || value || '.flac', 'Track ' || value, 'Artist ' || artist, 'Album ' || "
                 "album, 'Composer', 'Genre', value % 10 + 1, 10, 1, 1, '2001', 60, -(value % 100) / 10.0, 0.98765, "
                 "artist, album, artist, 1, 1 FROM (SELECT value, value / 10 + 1 AS album, (value / 10 + 1) % 500 + 1 "
                 "AS artist FROM generate_series(0, " +
                     std::to_string(tracks - 1) + "));");
        exec(db, "INSERT INTO image (data, thumbnail_data, hash) VALUES (randomblob(8000), zeroblob(2000), 1), "
                 "(randomblob(12000), zeroblob(2000), 2), (randomblob(10000), zeroblob(2000), 3);");
        exec(db, "INSERT INTO artwork (image_id, track_id) SELECT image.id, track.id FROM image, track WHERE "
                 "track.id % 2 = 1 AND image.hash < 3;");
        exec(db, "INSERT INTO artwork (image_id, track_id) SELECT 3, id FROM track WHERE id < 100;");
        exec(db, "COMMIT;");
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
        sqlite3_close_v2(db);
    }
};

void checkSame(const LXCollection::CommonMetadata &common, const LXCollection::CommonMetadata &expected) {
    if (common.metadata->initialValues() != expected.metadata->initialValues()) {
        throw std::runtime_error("commonMetadata read other tag values than the reference");
    }
    const LXArtworkMetadata::Values &images = common.artwork->initialValues();
    const LXArtworkMetadata::Values &expectedImages = expected.artwork->initialValues();
    if (images.size() != expectedImages.size() || images.size() != 2) {
        throw std::runtime_error("commonMetadata read other images than the reference");
    }
    for (const auto &[rowid, value] : expectedImages) {
        const auto found = images.find(rowid);
        if (found == images.end() || std::get<LXImage>(found->second).imageData != std::get<LXImage>(value).imageData) {
            throw std::runtime_error("commonMetadata read other image data than the reference");
        }
    }
}

void CommonMetadataAgainstReference(benchmark::State &state) {
    const Library library(static_cast<int>(state.range(0)));
    const std::string &tracks = library.trackIDs;
    const std::shared_ptr<vantordb::DatabaseQueue> queue = library.collection->databaseQueue();
    queue->sync([&](Database &db) {
        checkSame(LXCollection::commonMetadata(tracks, db), reference::commonMetadata(tracks, db));
    });

    const auto timed = [&](auto read) {
        const Clock::time_point start = Clock::now();
        queue->sync([&](Database &db) { benchmark::DoNotOptimize(read(tracks, db)); });
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double seconds = 0;
    double referenceSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        double elapsed = 0;
        // Alternating which side runs first, so that neither always finds the pages the other read.
        if (++round % 2 == 1) {
            elapsed = timed(LXCollection::commonMetadata);
            referenceSeconds += timed(reference::commonMetadata);
        } else {
            referenceSeconds += timed(reference::commonMetadata);
            elapsed = timed(LXCollection::commonMetadata);
        }
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms"] = 1000 * seconds / iterations;
    state.counters["reference_ms"] = 1000 * referenceSeconds / iterations;
    state.counters["ratio"] = seconds / referenceSeconds;
}

} // namespace

BENCHMARK(CommonMetadataAgainstReference)->Arg(1'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(CommonMetadataAgainstReference)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(CommonMetadataAgainstReference)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
