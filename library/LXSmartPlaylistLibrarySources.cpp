/*
 * Builds the three play sources of a smart playlist. Each one first locks the library through
 * requireLibrary and reads the window's current smart-playlist track sort order, then runs its
 * reads synchronously on the library's database queue. The track source is built wholly inside one
 * queue call. The album and artist sources first look up the starting track's album or apparent
 * artist in one queue call and load their ids in a second. They are then built outside the queue,
 * and the queue is handed to them.
 */
#include "library/LXSmartPlaylistLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXTrack.h"

#include "library/sources/LXSmartPlaylistAlbumSource.h"
#include "library/sources/LXSmartPlaylistArtistSource.h"
#include "library/sources/LXSmartPlaylistTrackSource.h"

#include "database/DatabaseError.h"

#include <utility>

using vantordb::Database;

// The back reference is weak, so a request made after the library is gone ends in a DatabaseError.
// The returned shared pointer keeps the library alive for the rest of the call.
std::shared_ptr<LXLibrary> LXSmartPlaylistLibrary::requireLibrary() const {
    std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        throw vantordb::DatabaseError("Error making play source: the window's library no longer exists");
    }
    return library;
}

std::unique_ptr<LXTrackSource> LXSmartPlaylistLibrary::trackSource(std::int64_t smartPlaylist,
                                                                   std::optional<std::int64_t> startingTrack) const {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    // The sort order is read before entering the queue and captured by reference, so the source
    // takes the order as it stands at this call.
    const LXTrackSortOrder sortOrder = library->smartPlaylistTrackSortOrder();
    // sync waits for the block to run on the queue and hands back its result, and an error thrown
    // by the load reaches the caller.
    return library->databaseQueue()->sync([&](Database &db) -> std::unique_ptr<LXTrackSource> {
        return std::make_unique<LXSmartPlaylistTrackSource>(
            LXSmartPlaylistTrackSource::load(db, sortOrder, smartPlaylist, startingTrack));
    });
}

std::unique_ptr<LXAlbumSource> LXSmartPlaylistLibrary::albumSource(std::int64_t smartPlaylist,
                                                                   std::optional<std::int64_t> startingTrack) const {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library->databaseQueue();
    std::optional<std::int64_t> startingAlbum;
    // Without a starting track, no lookup is made and startingAlbum stays empty.
    if (startingTrack) {
        startingAlbum = queue->sync([&](Database &db) { return albumIDForTrack(*startingTrack, db); });
    }
    const LXTrackSortOrder sortOrder = library->smartPlaylistTrackSortOrder();
    // The album ids are loaded in a second queue call of their own, which runs only if the lookup
    // before it did not throw.
    std::vector<std::int64_t> albums =
        queue->sync([&](Database &db) { return LXSmartPlaylistAlbumSource::load(db, smartPlaylist); });
    // The source gets the queue along with the loaded ids, the sort order and both starting ids.
    return std::make_unique<LXSmartPlaylistAlbumSource>(queue, smartPlaylist, sortOrder, std::move(albums),
                                                        startingAlbum, startingTrack);
}

std::unique_ptr<LXArtistSource> LXSmartPlaylistLibrary::artistSource(std::int64_t smartPlaylist,
                                                                     std::optional<std::int64_t> startingTrack) const {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library->databaseQueue();
    std::optional<std::int64_t> startingArtist;
    if (startingTrack) {
        // As for albums: the apparent artist is looked up only when a starting track is given, in
        // a queue call of its own.
        startingArtist = queue->sync([&](Database &db) { return apparentArtistIDForTrack(*startingTrack, db); });
    }
    const LXTrackSortOrder sortOrder = library->smartPlaylistTrackSortOrder();
    std::vector<std::int64_t> artists =
        queue->sync([&](Database &db) { return LXSmartPlaylistArtistSource::load(db, smartPlaylist); });
    // The source gets the queue along with the loaded artist ids, the sort order and both starting
    // ids.
    return std::make_unique<LXSmartPlaylistArtistSource>(queue, smartPlaylist, sortOrder, std::move(artists),
                                                         startingArtist, startingTrack);
}
