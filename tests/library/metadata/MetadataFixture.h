/*
 * Helpers shared by the metadata tests, built on CollectionTest's write and sync, which run a
 * lambda against the collection's database. Writers (addTrack, run, addImage, apply) commit their
 * change; readers (column, texts, count, commonMetadata) return what a query or the collection
 * gives. pngImage and decimalList build inputs: real PNG bytes, and the comma-joined id lists that
 * commonMetadata and SQL IN clauses take.
 */
#pragma once

#include "tests/library/support/LibraryFixture.h"

#include "library/LXCollection.h"
#include "library/LXDataHash.h"
#include "library/LXMetadata.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/foundation/Data.h"

#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A collection with helpers for the rows that an edit reads and writes.
class MetadataTest : public CollectionTest {
protected:
    // Returns the new track's row id, set inside the write.
    std::int64_t addTrack(const TrackSpec &spec) {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) { id = insertTrack(db, spec); });
        return id;
    }

    // Runs one statement with the values bound to ?1, ?2, ... in a committed transaction.
    void run(const std::string &sql, std::initializer_list<vantordb::DatabaseValue> values = {}) {
        write([&](vantordb::Database &db) { db.execute(sql, values); });
    }

    template <typename T>
    std::optional<T> column(const std::string &sql) {
        return sync([&](vantordb::Database &db) { return db.prepare(sql)->optionalFront<T>(); });
    }

    // The first column of every row, in query order.
    std::vector<std::string> texts(const std::string &sql) {
        return sync([&](vantordb::Database &db) { return db.prepare(sql)->column<std::string>(0); });
    }

    std::int64_t count(const std::string &sql) {
        return sync([&](vantordb::Database &db) { return ::count(db, sql); });
    }

    // An image row linked to the tracks; returns its id.
    std::int64_t addImage(const foundation::Data &data, const std::vector<std::int64_t> &tracks) {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) {
            // Every image gets the same thumbnail, "thumb", and a hash of its data with seed 0, so
            // tests can recompute both.
            db.execute("INSERT INTO image (data, thumbnail_data, hash) VALUES (?1, ?2, ?3);",
                       {vantordb::DatabaseValue(data), vantordb::DatabaseValue(foundation::Data::fromString("thumb")),
                        vantordb::DatabaseValue(xxHash64(data, 0))});
            // Read right after the image insert, before the artwork rows add more inserts.
            id = *db.lastInsertRowid();
            for (std::int64_t track : tracks) {
                db.execute("INSERT INTO artwork (image_id, track_id) VALUES (?1, ?2);",
                           {vantordb::DatabaseValue(id), vantordb::DatabaseValue(track)});
            }
        });
        return id;
    }

    // trackIDs is passed through unchanged, so either a comma list or a SELECT of ids works.
    LXCollection::CommonMetadata commonMetadata(const std::string &trackIDs) {
        return sync([&](vantordb::Database &db) { return LXCollection::commonMetadata(trackIDs, db); });
    }

    // Applies the edit in a committed transaction; throws what the save throws.
    void apply(const LXTagMetadata &metadata, const LXArtworkMetadata &artwork, const std::string &trackIDs) {
        collection->performSynchronousTransaction([&](vantordb::Database &db) {
            LXCollection::applyMetadataChangesInSavepoint(db, metadata, artwork, trackIDs);
            // Commits whenever the save returns; anything it throws leaves the lambda before this
            // line.
            return vantordb::Database::TransactionCompletion::commit;
        });
    }
};

// A PNG of the given size and colour, made with Qt.
inline foundation::Data pngImage(int width, int height, unsigned rgb) {
    // Format_RGB32 ignores alpha, so rgb is the packed 0xRRGGBB colour of every pixel.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(rgb);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Joins ids with commas and no spaces, e.g. {3, 7, 9} gives "3,7,9"; an empty vector gives an
// empty string.
inline std::string decimalList(const std::vector<std::int64_t> &ids) {
    std::string text;
    for (std::int64_t id : ids) {
        text += (text.empty() ? "" : ",") + std::to_string(id);
    }
    return text;
}
