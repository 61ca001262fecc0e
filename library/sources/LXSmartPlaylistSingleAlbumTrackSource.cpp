/*
 * Loads the tracks of one smart playlist that lie on one album and pass the window's filter. It
 * uses the shared smart-playlist statement narrowed by an album condition.
 */
#include "library/sources/LXSmartPlaylistSingleAlbumTrackSource.h"

#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <memory>
#include <utility>

LXSmartPlaylistSingleAlbumTrackSource::LXSmartPlaylistSingleAlbumTrackSource(std::int64_t smartPlaylist,
                                                                             std::int64_t album,
                                                                             std::vector<std::int64_t> tracks,
                                                                             std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), smartPlaylist_(smartPlaylist), album_(album) {}

LXSmartPlaylistSingleAlbumTrackSource
LXSmartPlaylistSingleAlbumTrackSource::load(vantordb::Database &db, const std::optional<LXTrackSortOrder> &sortOrder,
                                            std::int64_t smartPlaylist, std::int64_t album,
                                            std::optional<std::int64_t> startingTrack) {
    // The condition begins with a space and " AND", so it joins cleanly to "?1". It refers to ?2,
    // which must be bound next.
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare(LXSmartPlaylistTracksSQL(" AND filtered_collection.album_id = ?2", sortOrder));
    // Parameter 1 is the smart playlist and parameter 2 the album. Leaving ?2 unbound would make
    // the query compare against NULL and return nothing.
    statement->bind(smartPlaylist, 1);
    statement->bind(album, 2);
    return LXSmartPlaylistSingleAlbumTrackSource(smartPlaylist, album, statement->column<std::int64_t>(0),
                                                 startingTrack);
}
