/*
 * Lists the albums reached by a playlist's entries through filtered_collection and builds a track
 * source for each album limited to that playlist. Unlike the multiple-album and multiple-artist
 * sources, the list is not loaded in a constructor. load is a static query that returns only the
 * album IDs, which the caller passes to the constructor with a starting album and a starting item.
 * trackSource then uses the stored queue, playlist and starting item to load one
 * LXPlaylistSingleAlbumTrackSource per album.
 */
#include "library/sources/LXPlaylistAlbumSource.h"

#include "library/sources/LXPlaylistSingleAlbumTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// An album is placed by the first of its entries: DISTINCT would keep whichever of its rows the query
// plan reaches first.
constexpr std::string_view selectAlbums = "  SELECT filtered_collection.album_id\n"
                                          "    FROM playlist_entry\n"
                                          "    JOIN filtered_collection\n"
                                          "      ON playlist_entry.track_id = filtered_collection.track_id\n"
                                          "    JOIN track\n"
                                          "      ON filtered_collection.track_id = track.id\n"
                                          "   WHERE playlist_id = ?1\n"
                                          "GROUP BY filtered_collection.album_id\n"
                                          "ORDER BY min(position),\n"
                                          "         ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
                                          "         ifnull(artist_sort_name, artist_name) ASC NULLS LAST,\n"
                                          "         disc_number ASC NULLS LAST,\n"
                                          "         track_number ASC NULLS LAST,\n"
                                          "         url ASC;";

} // namespace

// databaseQueue is kept for trackSource, which dereferences it, so it must be non-null by then.
LXPlaylistAlbumSource::LXPlaylistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                             std::int64_t playlist, std::vector<std::int64_t> albums,
                                             std::optional<std::int64_t> startingAlbum,
                                             std::optional<LXPlayableItem> startingItem)
    : LXArrayAlbumSource(std::move(albums), startingAlbum), databaseQueue_(std::move(databaseQueue)),
      playlist_(playlist), startingItem_(startingItem) {}

// Grouping gives one row per album, ordered by its earliest entry position. An album with entries
// at positions 5 and 2 is placed as if at 2. The title, artist, disc, number and url terms only
// separate albums whose earliest positions are equal.
std::vector<std::int64_t> LXPlaylistAlbumSource::load(vantordb::Database &db, std::int64_t playlist) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectAlbums);
    statement->bind(playlist, 1);
    return statement->column<std::int64_t>(0);
}

std::unique_ptr<LXTrackSource> LXPlaylistAlbumSource::trackSource(std::int64_t album) const {
    // The starting item is handed on through LXStartHandedOn with the starting album and this
    // album, in the same way the album and artist sources pass on their starting tracks.
    const std::optional<LXPlayableItem> start = LXStartHandedOn(startingAlbum(), album, startingItem_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) { return LXPlaylistSingleAlbumTrackSource::load(db, playlist_, album, start); },
        "Error instantiating track source for album %d in playlist %d: %{public}@", album, playlist_);
}
