#include "library/LXCollection.h"

#include "database/Row.h"
#include "database/Statement.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

using vantordb::Database;

namespace {

enum class ColumnType { string, integer, boolean, real };

struct TagColumn {
    const char *column;
    const char *key;
    ColumnType type;
};

// Read in this order; the same keys and types that a save writes back.
constexpr std::array<TagColumn, 25> tagColumns = {{
    {"title", KMRAudioMetadataKeyTitle, ColumnType::string},
    {"sort_title", KMRAudioMetadataKeyTitleSortOrder, ColumnType::string},
    {"track_number", KMRAudioMetadataKeyTrackNumber, ColumnType::integer},
    {"track_total", KMRAudioMetadataKeyTrackTotal, ColumnType::integer},
    {"disc_number", KMRAudioMetadataKeyDiscNumber, ColumnType::integer},
    {"disc_total", KMRAudioMetadataKeyDiscTotal, ColumnType::integer},
    {"release_date", KMRAudioMetadataKeyReleaseDate, ColumnType::string},
    {"part_of_compilation", KMRAudioMetadataKeyCompilation, ColumnType::boolean},
    {"rating", KMRAudioMetadataKeyRating, ColumnType::integer},
    {"replay_gain_track_gain", KMRAudioMetadataKeyReplayGainTrackGain, ColumnType::real},
    {"replay_gain_track_peak", KMRAudioMetadataKeyReplayGainTrackPeak, ColumnType::real},
    {"replay_gain_album_gain", KMRAudioMetadataKeyReplayGainAlbumGain, ColumnType::real},
    {"replay_gain_album_peak", KMRAudioMetadataKeyReplayGainAlbumPeak, ColumnType::real},
    {"replay_gain_reference_loudness", KMRAudioMetadataKeyReplayGainReferenceLoudness, ColumnType::real},
    {"playback_start_time", LXMetadataKeyPlaybackStartTime, ColumnType::real},
    {"playback_stop_time", LXMetadataKeyPlaybackStopTime, ColumnType::real},
    {"artist_name", KMRAudioMetadataKeyArtist, ColumnType::string},
    {"artist_sort_name", KMRAudioMetadataKeyArtistSortOrder, ColumnType::string},
    {"album_artist_name", KMRAudioMetadataKeyAlbumArtist, ColumnType::string},
    {"album_artist_sort_name", KMRAudioMetadataKeyAlbumArtistSortOrder, ColumnType::string},
    {"album_title", KMRAudioMetadataKeyAlbumTitle, ColumnType::string},
    {"album_sort_title", KMRAudioMetadataKeyAlbumTitleSortOrder, ColumnType::string},
    {"composer_name", KMRAudioMetadataKeyComposer, ColumnType::string},
    {"composer_sort_name", KMRAudioMetadataKeyComposerSortOrder, ColumnType::string},
    {"genre_name", KMRAudioMetadataKeyGenre, ColumnType::string},
}};

// For each column its number of distinct values among the named tracks (a missing value counting as one
// value of its own), then the column itself.
std::string tagQuery(const std::string &trackIDs) {
    std::string sql = "SELECT ";
    for (const TagColumn &column : tagColumns) {
        if (&column != tagColumns.data()) {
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

std::optional<LXMetadataValue> readValue(const vantordb::Row &row, std::int64_t index, ColumnType type) {
    switch (type) {
    case ColumnType::string: return optionalValue<std::string>(row, index);
    case ColumnType::integer: return optionalValue<std::int64_t>(row, index);
    case ColumnType::boolean: return optionalValue<bool>(row, index);
    case ColumnType::real: return optionalValue<float>(row, index);
    }
    return std::nullopt;
}

LXTagMetadata::Values sharedTagValues(const vantordb::Row &row) {
    LXTagMetadata::Values values;
    for (std::size_t i = 0; i < tagColumns.size(); ++i) {
        const auto countColumn = static_cast<std::int64_t>(2 * i);
        const std::int64_t distinct = row.value<std::int64_t>(countColumn);
        if (distinct == 1) {
            if (std::optional<LXMetadataValue> value = readValue(row, countColumn + 1, tagColumns[i].type)) {
                values.emplace(tagColumns[i].key, std::move(*value));
            }
        } else if (distinct > 1) {
            values.emplace(tagColumns[i].key, LXMetadataMultipleValues());
        }
    }
    return values;
}

} // namespace

LXCollection::CommonMetadata LXCollection::commonMetadata(const std::string &trackIDs, Database &db) {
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
