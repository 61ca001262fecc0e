/*
 * Loads every filtered track in one query, album by album, and wraps the ids in a track array
 * source with the starting track.
 */
#include "library/sources/LXAlbumLibraryTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// The inner join on sorted_album drops any filtered track whose album has no row there; ordering
// by its rowid puts albums in that table's row order ahead of the per-album keys, and url breaks
// the last ties.
constexpr std::string_view selectTracks = "  SELECT track_id\n"
                                          "    FROM filtered_collection\n"
                                          "    JOIN sorted_album\n"
                                          "      ON filtered_collection.album_id = sorted_album.album_id\n"
                                          "    JOIN track\n"
                                          "      ON track_id = track.id\n"
                                          "ORDER BY sorted_album.rowid,\n"
                                          "         disc_number ASC NULLS LAST,\n"
                                          "         track_number ASC NULLS LAST,\n"
                                          "         ifnull(sort_title, title) ASC NULLS LAST,\n"
                                          "         url ASC;";

} // namespace

LXAlbumLibraryTrackSource::LXAlbumLibraryTrackSource(std::vector<std::int64_t> tracks,
                                                     std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack) {}

LXAlbumLibraryTrackSource LXAlbumLibraryTrackSource::load(vantordb::Database &db,
                                                          std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    // The track list is column 0 of every row, kept in query order.
    return LXAlbumLibraryTrackSource(statement->column<std::int64_t>(0), startingTrack);
}
