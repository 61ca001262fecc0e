/*
 * Loads the tracks of several albums from filtered_collection, keeping the albums in their given
 * order. load stores them, with the album list and the starting track, as an array track source.
 */
#include "library/sources/LXMultipleAlbumTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// ordered_album numbers the bound array's values in the order carray yields them. For albums [7,
// 3], album 7 gets row 1, so all its tracks come before album 3's. Within an album, disc, track
// number, title and url decide the order. An album listed twice matches the join twice.
constexpr std::string_view selectTracks =
    "    WITH ordered_album(album_id, row_number)\n"
    "      AS (SELECT value, row_number() OVER (ROWS UNBOUNDED PRECEDING) AS row_number\n"
    "            FROM carray(?1))\n"
    "  SELECT track_id\n"
    "    FROM filtered_collection\n"
    "    JOIN track\n"
    "      ON track_id = track.id\n"
    "    JOIN ordered_album\n"
    "      ON filtered_collection.album_id = ordered_album.album_id\n"
    "ORDER BY ordered_album.row_number,\n"
    "         disc_number ASC NULLS LAST,\n"
    "         track_number ASC NULLS LAST,\n"
    "         ifnull(sort_title, title) ASC NULLS LAST,\n"
    "         url ASC;";

} // namespace

LXMultipleAlbumTrackSource::LXMultipleAlbumTrackSource(std::vector<std::int64_t> albums,
                                                       std::vector<std::int64_t> tracks,
                                                       std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), albums_(std::move(albums)) {}

LXMultipleAlbumTrackSource LXMultipleAlbumTrackSource::load(vantordb::Database &db, std::vector<std::int64_t> albums,
                                                            std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    // The album list is bound before it is moved into the returned source.
    statement->bindArray(albums, 1);
    return LXMultipleAlbumTrackSource(std::move(albums), statement->column<std::int64_t>(0), startingTrack);
}
