/*
 * Loads the tracks of one smart playlist that have one apparent artist and pass the window's
 * filter. It uses the shared smart-playlist statement narrowed by an artist condition.
 */
#include "library/sources/LXSmartPlaylistSingleArtistTrackSource.h"

#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <memory>
#include <utility>

LXSmartPlaylistSingleArtistTrackSource::LXSmartPlaylistSingleArtistTrackSource(
    std::int64_t smartPlaylist, std::int64_t artist, std::vector<std::int64_t> tracks,
    std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), smartPlaylist_(smartPlaylist), artist_(artist) {}

LXSmartPlaylistSingleArtistTrackSource
LXSmartPlaylistSingleArtistTrackSource::load(vantordb::Database &db, const std::optional<LXTrackSortOrder> &sortOrder,
                                             std::int64_t smartPlaylist, std::int64_t artist,
                                             std::optional<std::int64_t> startingTrack) {
    // The condition adds ?2 for the artist. The sort order, if any, supplies the ORDER BY;
    // otherwise stored entry order applies.
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare(LXSmartPlaylistTracksSQL(" AND filtered_collection.artist_id = ?2", sortOrder));
    // Both parameters must be bound before the rows are read, with ?1 as the playlist and ?2 as
    // the artist.
    statement->bind(smartPlaylist, 1);
    statement->bind(artist, 2);
    return LXSmartPlaylistSingleArtistTrackSource(smartPlaylist, artist, statement->column<std::int64_t>(0),
                                                  startingTrack);
}
