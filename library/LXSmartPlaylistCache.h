#pragma once

#include "library/LXCache.h"
#include "library/LXSmartPlaylist.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>
#include <optional>

// The process-wide cache of smart-playlist records by smart playlist id, filled by the playlist sidebars and
// the smart-playlist look-up of every window's library (LXLibraryCaching.h).
//
// Invalidation needs no caller: from the moment it is made the cache observes "collection-changed" from any
// sender and collectionChanged() drops the smart playlists listed as deleted or updated. Every
// memory-pressure event empties it (LXCache).
class LXSmartPlaylistCache {
public:
    LXSmartPlaylistCache();
    LXSmartPlaylistCache(const LXSmartPlaylistCache &) = delete;
    LXSmartPlaylistCache &operator=(const LXSmartPlaylistCache &) = delete;

    // Made on first use and never released.
    static LXSmartPlaylistCache &shared();

    // Stores a copy of the record under its rowid. Any thread.
    void store(const LXSmartPlaylist &smartPlaylist);
    // Stores a copy of the record under the id; no record removes the id's entry. Any thread.
    void store(std::optional<LXSmartPlaylist> smartPlaylist, std::int64_t id);
    // The same for records read after the generation was taken from cache; dropped when an invalidation has
    // run since (LXCache).
    void store(const LXSmartPlaylist &smartPlaylist, LXCacheGeneration readGeneration);
    void store(std::optional<LXSmartPlaylist> smartPlaylist, std::int64_t id, LXCacheGeneration readGeneration);

    void collectionChanged(const foundation::Notification &notification);

    const std::shared_ptr<LXCache<std::int64_t, LXSmartPlaylist>> cache;

private:
    foundation::ObserverToken observation_;
};
