/*
 * Reads the track ids of one album from the window's filtered collection, ordered by their row in
 * sorted_track. It wraps them with the starting track in an array track source, so later questions
 * need no database.
 */
#include "library/sources/LXTrackLibraryAlbumTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view selectTracks = "  SELECT filtered_collection.track_id\n"
                                          "    FROM filtered_collection\n"
                                          "    JOIN sorted_track\n"
                                          "      ON filtered_collection.track_id = sorted_track.track_id\n"
                                          "   WHERE filtered_collection.album_id = ?1\n"
                                          "ORDER BY sorted_track.rowid;";

} // namespace

LXTrackLibraryAlbumTrackSource::LXTrackLibraryAlbumTrackSource(std::vector<std::int64_t> tracks,
                                                               std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack) {}

LXTrackLibraryAlbumTrackSource LXTrackLibraryAlbumTrackSource::load(vantordb::Database &db, std::int64_t album,
                                                                    std::optional<std::int64_t> startingTrack) {
    // The album id is bound to ?1, and the first result column becomes the track vector. An album
    // with none of its tracks in the filtered list gives an empty source.
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    statement->bind(album, 1);
    return LXTrackLibraryAlbumTrackSource(statement->column<std::int64_t>(0), startingTrack);
}
