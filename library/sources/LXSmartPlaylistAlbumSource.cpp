/*
 * Holds the albums of a smart playlist's tracks that pass the window's filter, and hands out each
 * album's track source. The list comes from the static load, which the caller runs on a database
 * connection before constructing. Each album's track source is then loaded on the stored queue.
 * The optional sort order is passed on unchanged, so it orders the tracks within an album, not the
 * albums.
 */
#include "library/sources/LXSmartPlaylistAlbumSource.h"

#include "library/sources/LXSmartPlaylistSingleAlbumTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// The track join exists only for the disc and track numbers in the ordering. With DISTINCT, each
// album id appears once however many of its tracks the playlist holds.
constexpr std::string_view selectAlbums = "SELECT DISTINCT filtered_collection.album_id\n"
                                          "  FROM smart_playlist_entry\n"
                                          "  JOIN smart_playlist\n"
                                          "    ON smart_playlist_id = smart_playlist.id\n"
                                          "  JOIN filtered_collection\n"
                                          "    ON smart_playlist_entry.track_id = filtered_collection.track_id\n"
                                          "  JOIN track\n"
                                          "    ON smart_playlist_entry.track_id = track.id\n"
                                          " WHERE smart_playlist.id = ?1\n"
                                          " ORDER BY ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
                                          "       ifnull(artist_sort_name, artist_name) ASC NULLS LAST,\n"
                                          "       disc_number,\n"
                                          "       track_number;";

} // namespace

// Takes an already loaded list. Unlike the other album source, it does no loading of its own.
LXSmartPlaylistAlbumSource::LXSmartPlaylistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                       std::int64_t smartPlaylist,
                                                       std::optional<LXTrackSortOrder> sortOrder,
                                                       std::vector<std::int64_t> albums,
                                                       std::optional<std::int64_t> startingAlbum,
                                                       std::optional<std::int64_t> startingTrack)
    : LXArrayAlbumSource(std::move(albums), startingAlbum), databaseQueue_(std::move(databaseQueue)),
      smartPlaylist_(smartPlaylist), sortOrder_(std::move(sortOrder)), startingTrack_(startingTrack) {}

// Binds the smart playlist to ?1 and reads column 0 of every row. A playlist with no passing
// tracks gives an empty list.
std::vector<std::int64_t> LXSmartPlaylistAlbumSource::load(vantordb::Database &db, std::int64_t smartPlaylist) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectAlbums);
    statement->bind(smartPlaylist, 1);
    return statement->column<std::int64_t>(0);
}

// The start is handed on only when the album is the starting album. Otherwise the album's track
// source has no starting track.
std::unique_ptr<LXTrackSource> LXSmartPlaylistAlbumSource::trackSource(std::int64_t album) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingAlbum(), album, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) {
            // Passing sortOrder_ makes the album's tracks follow the playlist's order; without
            // one, they follow stored entry order.
            return LXSmartPlaylistSingleAlbumTrackSource::load(db, sortOrder_, smartPlaylist_, album, start);
        },
        "Error instantiating track source for album %d in smart playlist %d: %{public}@", album, smartPlaylist_);
}
