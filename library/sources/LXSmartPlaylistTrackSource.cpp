/*
 * Loads every track of a smart playlist that passes the window's filter, as an ordered id list
 * with an optional starting track.
 */
#include "library/sources/LXSmartPlaylistTrackSource.h"

#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <memory>
#include <utility>

LXSmartPlaylistTrackSource::LXSmartPlaylistTrackSource(std::int64_t smartPlaylist, std::vector<std::int64_t> tracks,
                                                       std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), smartPlaylist_(smartPlaylist) {}

LXSmartPlaylistTrackSource LXSmartPlaylistTrackSource::load(vantordb::Database &db,
                                                            const std::optional<LXTrackSortOrder> &sortOrder,
                                                            std::int64_t smartPlaylist,
                                                            std::optional<std::int64_t> startingTrack) {
    // An empty condition leaves only ?1, so the single bind below is enough.
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(LXSmartPlaylistTracksSQL({}, sortOrder));
    statement->bind(smartPlaylist, 1);
    return LXSmartPlaylistTrackSource(smartPlaylist, statement->column<std::int64_t>(0), startingTrack);
}
