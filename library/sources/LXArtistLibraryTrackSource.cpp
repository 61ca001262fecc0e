/*
 * Loads every filtered track in one query, artist by artist, and wraps the ids in a track array
 * source that also keeps the window library's database queue.
 */
#include "library/sources/LXArtistLibraryTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// The inner join on sorted_artist drops any filtered track whose artist has no row there; its
// rowid sets the artist order, album title groups each artist's tracks, and url breaks the last
// ties.
constexpr std::string_view selectTracks = "  SELECT track_id\n"
                                          "    FROM filtered_collection\n"
                                          "    JOIN sorted_artist\n"
                                          "      ON filtered_collection.artist_id = sorted_artist.artist_id\n"
                                          "    JOIN track\n"
                                          "      ON track_id = track.id\n"
                                          "ORDER BY sorted_artist.rowid,\n"
                                          "         ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
                                          "         disc_number ASC NULLS LAST,\n"
                                          "         track_number ASC NULLS LAST,\n"
                                          "         ifnull(sort_title, title) ASC NULLS LAST,\n"
                                          "         url ASC;";

} // namespace

LXArtistLibraryTrackSource::LXArtistLibraryTrackSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                       std::vector<std::int64_t> tracks,
                                                       std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), databaseQueue_(std::move(databaseQueue)) {}

// The queue is taken by value and moved into the source; the query itself runs on db, not through
// the queue.
LXArtistLibraryTrackSource LXArtistLibraryTrackSource::load(vantordb::Database &db,
                                                            std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                            std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    // The track list is column 0 of every row, in query order.
    return LXArtistLibraryTrackSource(std::move(databaseQueue), statement->column<std::int64_t>(0), startingTrack);
}
