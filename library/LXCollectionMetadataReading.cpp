/*
 * Reads what a set of tracks have in common. One aggregate query gives, for each tag column, a
 * count of distinct values and one value. sharedTagValues keeps a value that every track shares,
 * marks a column holding several values as multiple, and leaves out a column that is empty on
 * every track. A second query gathers the images linked to every named track, keyed by row id, and
 * both maps are returned in shared metadata objects.
 */
#include "library/LXCollection.h"

#include "library/LXTagColumns.h"

#include "database/Row.h"
#include "database/Statement.h"

#include <cstdint>
#include <memory>
#include <string>

using vantordb::Database;

namespace {

// For each column its number of distinct values among the named tracks (a missing value counting as one
// value of its own), then the column itself.
std::string tagQuery(const std::string &trackIDs) {
    std::string sql = "SELECT ";
    for (const LXTagColumn &column : LXTagColumns) {
        if (&column != LXTagColumns.data()) {
            sql += ", ";
        }
        const std::string name = column.column;
        // Example: artists "A", "A" and NULL give 1 + 1 = 2, so the column counts as multiple. If
        // every value is NULL the count is 1 + 0 = 1 and the value is NULL, which sharedTagValues
        // then drops.
        sql += "CASE WHEN COUNT(*) - COUNT(" + name + ") > 0 THEN 1 ELSE 0 END + COUNT(DISTINCT " + name + "), " + name;
    }
    // Aggregates with no GROUP BY give one row even when no id matches, with every count 0. The
    // bare columns come from one of the matched rows, which holds the shared value whenever the
    // count is 1.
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
        // The count sits at 2i and the value at 2i + 1, matching the pairs tagQuery writes. For
        // example, the third column (i = 2) is read from columns 4 and 5.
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

} // namespace

LXCollection::CommonMetadata LXCollection::commonMetadata(const std::string &trackIDs, Database &db) {
    LXTagMetadata::Values tags;
    db.prepare(tagQuery(trackIDs))->results([&](const vantordb::Row &row) { tags = sharedTagValues(row); });

    // The images linked to every named track that exists. The ids are found on the artwork index alone, and
    // only their image rows read: grouping the joined rows whole would sort each image's data once per track.
    LXArtworkMetadata::Values images;
    db.prepare("SELECT *\n"
               "  FROM image\n"
               " WHERE id IN (SELECT artwork.image_id\n"
               "                FROM artwork\n"
               "                JOIN track\n"
               "                  ON track_id = track.id\n"
               "               WHERE track_id IN (" +
               trackIDs +
               ")\n"
               "               GROUP BY artwork.image_id\n"
               "              HAVING COUNT(*) = (SELECT COUNT(*)\n"
               "                                   FROM track\n"
               "                                  WHERE id IN (" +
               trackIDs + ")));")
        ->results([&](const vantordb::Row &row) {
            LXImage image(row);
            const std::int64_t rowid = image.rowid;
            // Images are keyed by row id, so a repeated id replaces the earlier image.
            images.insert_or_assign(rowid, std::move(image));
        });

    return {std::make_shared<LXTagMetadata>(std::move(tags)), std::make_shared<LXArtworkMetadata>(std::move(images))};
}
