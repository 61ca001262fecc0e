/*
 * Reads the tracks whose apparent artist is the given one, ordered by their row in sorted_track,
 * into an array track source with the starting track. This query joins sorted_track with track
 * rather than reading filtered_collection.
 */
#include "library/sources/LXTrackLibraryArtistTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view selectTracks = "SELECT track_id\n"
                                          "  FROM sorted_track\n"
                                          "  JOIN track\n"
                                          "    ON track_id = track.id\n"
                                          " WHERE apparent_artist_id = ?1\n"
                                          " ORDER BY sorted_track.rowid;";

} // namespace

LXTrackLibraryArtistTrackSource::LXTrackLibraryArtistTrackSource(std::vector<std::int64_t> tracks,
                                                                 std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack) {}

LXTrackLibraryArtistTrackSource LXTrackLibraryArtistTrackSource::load(vantordb::Database &db, std::int64_t artist,
                                                                      std::optional<std::int64_t> startingTrack) {
    // The artist id is bound to ?1, and the first result column becomes the track vector. With no
    // matching rows the source is empty.
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    statement->bind(artist, 1);
    return LXTrackLibraryArtistTrackSource(statement->column<std::int64_t>(0), startingTrack);
}
