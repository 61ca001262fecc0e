/*
 * Loads the track IDs of one album limited to several artists from filtered_collection and wraps
 * them in an array track source, together with the artists, the album and the starting track. load
 * prepares selectTracks on a connection the caller supplies and binds the artist list and the
 * album. It then reads the first column of every row and builds the source from it.
 */
#include "library/sources/LXMultipleArtistSingleAlbumTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// Only rows whose artist is in the bound list and whose album is ?2 match. Within the album,
// tracks group by artist (sort name first), then disc, track number and title, with missing values
// last. url breaks any remaining tie.
constexpr std::string_view selectTracks = "  SELECT track_id\n"
                                          "    FROM filtered_collection\n"
                                          "    JOIN track\n"
                                          "      ON track_id = track.id\n"
                                          "   WHERE filtered_collection.artist_id IN carray(?1)\n"
                                          "     AND filtered_collection.album_id = ?2\n"
                                          "ORDER BY ifnull(artist_sort_name, artist_name) ASC NULLS LAST,\n"
                                          "         disc_number ASC NULLS LAST,\n"
                                          "         track_number ASC NULLS LAST,\n"
                                          "         ifnull(sort_title, title) ASC NULLS LAST,\n"
                                          "         url ASC;";

} // namespace

LXMultipleArtistSingleAlbumTrackSource::LXMultipleArtistSingleAlbumTrackSource(
    std::vector<std::int64_t> artists, std::int64_t album, std::vector<std::int64_t> tracks,
    std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), artists_(std::move(artists)), album_(album) {}

LXMultipleArtistSingleAlbumTrackSource
LXMultipleArtistSingleAlbumTrackSource::load(vantordb::Database &db, std::vector<std::int64_t> artists,
                                             std::int64_t album, std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    // artists is bound here, before it is moved into the result below.
    statement->bindArray(artists, 1);
    statement->bind(album, 2);
    return LXMultipleArtistSingleAlbumTrackSource(std::move(artists), album, statement->column<std::int64_t>(0),
                                                  startingTrack);
}
