/*
 * Backs the process-wide smart-playlist record cache keyed by row id. Each store overload passes
 * straight to the LXCache, with or without the read generation that lets a stale read be dropped.
 * A collection-changed observer, registered when the object is made, removes the smart playlists a
 * change lists as deleted or updated.
 */
#include "library/LXSmartPlaylistCache.h"

#include "library/LXCacheInvalidation.h"
#include "library/LXLibraryNames.h"

LXSmartPlaylistCache::LXSmartPlaylistCache()
    : cache(LXCache<std::int64_t, LXSmartPlaylist>::create()),
      observation_(foundation::NotificationCenter::defaultCenter().addObserver(
          LXCollectionChanged(), nullptr,
          [this](const foundation::Notification &notification) { collectionChanged(notification); })) {}

LXSmartPlaylistCache &LXSmartPlaylistCache::shared() {
    // Allocated on first call and never deleted, so the address captured by its observer stays
    // valid until the process ends.
    static LXSmartPlaylistCache *instance = new LXSmartPlaylistCache;
    return *instance;
}

void LXSmartPlaylistCache::store(const LXSmartPlaylist &smartPlaylist) {
    cache->setValue(smartPlaylist, smartPlaylist.rowid);
}

void LXSmartPlaylistCache::store(std::optional<LXSmartPlaylist> smartPlaylist, std::int64_t id) {
    cache->setValue(std::move(smartPlaylist), id);
}

void LXSmartPlaylistCache::store(const LXSmartPlaylist &smartPlaylist, LXCacheGeneration readGeneration) {
    cache->setValue(smartPlaylist, smartPlaylist.rowid, readGeneration);
}

void LXSmartPlaylistCache::store(std::optional<LXSmartPlaylist> smartPlaylist, std::int64_t id,
                                 LXCacheGeneration readGeneration) {
    cache->setValue(std::move(smartPlaylist), id, readGeneration);
}

void LXSmartPlaylistCache::collectionChanged(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXCollectionChangeInfo(notification);
    // A notification without change info, or one listing nothing, leaves the cache untouched.
    if (!changeInfo || changeInfo->empty()) {
        return;
    }
    // Every deleted or updated smart_playlist row id in the change is removed in one call.
    LXForDeletedAndUpdatedRows(*changeInfo, "smart_playlist",
                               [&](const LXRowIDSet &smartPlaylists) { cache->removeValues(smartPlaylists); });
}
