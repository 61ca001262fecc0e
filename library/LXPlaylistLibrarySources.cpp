/*
 * Builds play sources for a playlist on the library's database queue. Each method first turns the
 * weak library reference into a strong one, throwing when the library is gone. It then reads what
 * the source needs inside synchronous blocks on that queue.
 */
#include "library/LXPlaylistLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXTrack.h"

#include "library/sources/LXPlaylistAlbumSource.h"
#include "library/sources/LXPlaylistArtistSource.h"
#include "library/sources/LXPlaylistTrackSource.h"

#include "database/DatabaseError.h"

using vantordb::Database;

std::shared_ptr<LXLibrary> LXPlaylistLibrary::requireLibrary() const {
    std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        throw vantordb::DatabaseError("Error making play source: the window's library no longer exists");
    }
    return library;
}

std::unique_ptr<LXTrackSource> LXPlaylistLibrary::trackSource(std::int64_t playlist,
                                                              std::optional<LXPlayableItem> startingItem) const {
    // The whole load runs in one block. The lambda's reference captures are sound because sync
    // returns only after the block has run.
    return requireLibrary()->databaseQueue()->sync([&](Database &db) -> std::unique_ptr<LXTrackSource> {
        return std::make_unique<LXPlaylistTrackSource>(LXPlaylistTrackSource::load(db, playlist, startingItem));
    });
}

std::unique_ptr<LXAlbumSource> LXPlaylistLibrary::albumSource(std::int64_t playlist,
                                                              std::optional<LXPlayableItem> startingItem) const {
    // The library is held for the whole call, which keeps the queue reference below valid.
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library->databaseQueue();
    std::optional<std::int64_t> startingAlbum;
    // Without a starting item, no album lookup runs and startingAlbum stays empty.
    if (startingItem) {
        startingAlbum = queue->sync([&](Database &db) { return albumIDForTrack(startingItem->track, db); });
    }
    std::vector<std::int64_t> albums =
        queue->sync([&](Database &db) { return LXPlaylistAlbumSource::load(db, playlist); });
    // Here the starting album comes before the starting item, while the artist source takes the
    // item before the artist, so keep each constructor's argument order.
    return std::make_unique<LXPlaylistAlbumSource>(queue, playlist, std::move(albums), startingAlbum, startingItem);
}

std::unique_ptr<LXArtistSource> LXPlaylistLibrary::artistSource(std::int64_t playlist,
                                                                std::optional<LXPlayableItem> startingItem) const {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library->databaseQueue();
    std::optional<std::int64_t> startingArtist;
    if (startingItem) {
        startingArtist = queue->sync([&](Database &db) { return apparentArtistIDForTrack(startingItem->track, db); });
    }
    std::vector<std::int64_t> artists =
        queue->sync([&](Database &db) { return LXPlaylistArtistSource::load(db, playlist); });
    return std::make_unique<LXPlaylistArtistSource>(queue, playlist, std::move(artists), startingItem, startingArtist);
}
