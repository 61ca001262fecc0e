#pragma once

#include "library/LXCache.h"
#include "library/LXPlaylist.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>

// The process-wide cache of playlist records by playlist id, filled by the playlist sidebars of every window
// through a library (LXLibraryCaching.h).
//
// Invalidation needs no caller: from the moment it is made the cache observes "collection-changed" from any
// sender and collectionChanged() drops the playlists listed as deleted or updated. Every memory-pressure
// event empties it (LXCache).
class LXPlaylistCache {
public:
    LXPlaylistCache();
    LXPlaylistCache(const LXPlaylistCache &) = delete;
    LXPlaylistCache &operator=(const LXPlaylistCache &) = delete;

    // Made on first use and never released.
    static LXPlaylistCache &shared();

    // Stores a copy of the record under its rowid. Any thread.
    void store(const LXPlaylist &playlist);
    // The same for a record read after the generation was taken from cache; dropped when an invalidation
    // has run since (LXCache).
    void store(const LXPlaylist &playlist, LXCacheGeneration readGeneration);

    void collectionChanged(const foundation::Notification &notification);

    const std::shared_ptr<LXCache<std::int64_t, LXPlaylist>> cache;

private:
    foundation::ObserverToken observation_;
};
