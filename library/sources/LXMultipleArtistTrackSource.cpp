/*
 * Loads the tracks of several artists from filtered_collection, keeping the artists in their given
 * order. load stores them, with the artist list and the starting track, as an array track source.
 */
#include "library/sources/LXMultipleArtistTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// ordered_artist numbers the bound array's values in the order carray yields them. For artists
// [12, 4], artist 12 gets row 1, so all its tracks come before artist 4's. Within an artist, the
// album title, disc, number, title and url decide the order. An artist listed twice matches the
// join twice.
constexpr std::string_view selectTracks =
    "    WITH ordered_artist(artist_id, row_number)\n"
    "      AS (SELECT value, row_number() OVER (ROWS UNBOUNDED PRECEDING) AS row_number\n"
    "            FROM carray(?1))\n"
    "  SELECT track_id\n"
    "    FROM filtered_collection\n"
    "    JOIN track\n"
    "      ON track_id = track.id\n"
    "    JOIN ordered_artist\n"
    "      ON filtered_collection.artist_id = ordered_artist.artist_id\n"
    "ORDER BY ordered_artist.row_number,\n"
    "         ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
    "         disc_number ASC NULLS LAST,\n"
    "         track_number ASC NULLS LAST,\n"
    "         ifnull(sort_title, title) ASC NULLS LAST,\n"
    "         url ASC;";

} // namespace

LXMultipleArtistTrackSource::LXMultipleArtistTrackSource(std::vector<std::int64_t> artists,
                                                         std::vector<std::int64_t> tracks,
                                                         std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), artists_(std::move(artists)) {}

LXMultipleArtistTrackSource LXMultipleArtistTrackSource::load(vantordb::Database &db, std::vector<std::int64_t> artists,
                                                              std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    // The artist list is bound before it is moved into the returned source.
    statement->bindArray(artists, 1);
    return LXMultipleArtistTrackSource(std::move(artists), statement->column<std::int64_t>(0), startingTrack);
}
