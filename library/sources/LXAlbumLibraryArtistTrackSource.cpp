/*
 * Loads, in one query, the filtered tracks whose apparent album artist is the given artist, and
 * wraps their ids in a track array source with the starting track.
 */
#include "library/sources/LXAlbumLibraryArtistTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// An empty artist name counts as NULL here, so it sorts with the missing names at the end; url is
// the last key and breaks any ties the other keys leave.
constexpr std::string_view selectTracks =
    "  SELECT track_id\n"
    "    FROM filtered_collection\n"
    "    JOIN track\n"
    "      ON track_id = track.id\n"
    "    JOIN artist\n"
    "      ON apparent_album_artist_id = artist.id\n"
    "   WHERE apparent_album_artist_id = ?1\n"
    "ORDER BY ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
    "         ifnull(sort_name, iif(name IS NULL OR length(name) == 0, NULL, name)) ASC NULLS LAST,\n"
    "         disc_number ASC NULLS LAST,\n"
    "         track_number ASC NULLS LAST,\n"
    "         ifnull(sort_title, title) ASC NULLS LAST,\n"
    "         url ASC;";

} // namespace

LXAlbumLibraryArtistTrackSource::LXAlbumLibraryArtistTrackSource(std::vector<std::int64_t> tracks,
                                                                 std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack) {}

LXAlbumLibraryArtistTrackSource LXAlbumLibraryArtistTrackSource::load(vantordb::Database &db, std::int64_t artist,
                                                                      std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    // The artist fills placeholder ?1 in the WHERE clause.
    statement->bind(artist, 1);
    // Column 0 of every row becomes the track list, in query order.
    return LXAlbumLibraryArtistTrackSource(statement->column<std::int64_t>(0), startingTrack);
}
