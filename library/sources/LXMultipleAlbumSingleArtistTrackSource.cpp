/*
 * Loads the track IDs of one artist across several albums from filtered_collection and wraps them
 * in an array track source, together with the albums, the artist and the starting track. load
 * prepares selectTracks on a connection the caller supplies and binds the album list and the
 * artist. It then reads the first column of every row and constructs the source from that list.
 */
#include "library/sources/LXMultipleAlbumSingleArtistTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// Tracks sort by album (sort title first), then disc, track number and title, with missing values
// last. url comes last so that tracks equal on all of these still get a fixed order.
constexpr std::string_view selectTracks = "  SELECT track_id\n"
                                          "    FROM filtered_collection\n"
                                          "    JOIN track\n"
                                          "      ON track_id = track.id\n"
                                          "   WHERE filtered_collection.album_id IN carray(?1)\n"
                                          "     AND filtered_collection.artist_id = ?2\n"
                                          "ORDER BY ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
                                          "         disc_number ASC NULLS LAST,\n"
                                          "         track_number ASC NULLS LAST,\n"
                                          "         ifnull(sort_title, title) ASC NULLS LAST,\n"
                                          "         url ASC;";

} // namespace

LXMultipleAlbumSingleArtistTrackSource::LXMultipleAlbumSingleArtistTrackSource(
    std::vector<std::int64_t> albums, std::int64_t artist, std::vector<std::int64_t> tracks,
    std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), albums_(std::move(albums)), artist_(artist) {}

LXMultipleAlbumSingleArtistTrackSource
LXMultipleAlbumSingleArtistTrackSource::load(vantordb::Database &db, std::vector<std::int64_t> albums,
                                             std::int64_t artist, std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    // albums is bound here, before it is moved into the result below.
    statement->bindArray(albums, 1);
    statement->bind(artist, 2);
    return LXMultipleAlbumSingleArtistTrackSource(std::move(albums), artist, statement->column<std::int64_t>(0),
                                                  startingTrack);
}
