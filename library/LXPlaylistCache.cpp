/*
 * Keeps the shared playlist cache, and drops cached playlists that a collection change reports as
 * deleted or updated.
 */
#include "library/LXPlaylistCache.h"

#include "library/LXCacheInvalidation.h"
#include "library/LXLibraryNames.h"

// The observer lambda captures this, so the object must outlive its registration.
LXPlaylistCache::LXPlaylistCache()
    : cache(LXCache<std::int64_t, LXPlaylist>::create()),
      observation_(foundation::NotificationCenter::defaultCenter().addObserver(
          LXCollectionChanged(), nullptr,
          [this](const foundation::Notification &notification) { collectionChanged(notification); })) {}

LXPlaylistCache &LXPlaylistCache::shared() {
    // As a function-local static, the instance is made exactly once, even when several threads
    // make the first call at the same time.
    static LXPlaylistCache *instance = new LXPlaylistCache;
    return *instance;
}

void LXPlaylistCache::store(const LXPlaylist &playlist) {
    cache->setValue(playlist, playlist.rowid);
}

void LXPlaylistCache::store(const LXPlaylist &playlist, LXCacheGeneration readGeneration) {
    cache->setValue(playlist, playlist.rowid, readGeneration);
}

void LXPlaylistCache::collectionChanged(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXCollectionChangeInfo(notification);
    // There is nothing to drop when the notification carries no change info or lists no changes.
    if (!changeInfo || changeInfo->empty()) {
        return;
    }
    LXForDeletedAndUpdatedRows(*changeInfo, "playlist",
                               [&](const LXRowIDSet &playlists) { cache->removeValues(playlists); });
}
