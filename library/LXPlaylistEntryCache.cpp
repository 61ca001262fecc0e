/*
 * Caches playlist entries by rowid and drops those a collection change lists as deleted or
 * updated. A notification with no change info, or an empty one, leaves the cache untouched.
 */
#include "library/LXPlaylistEntryCache.h"

#include "library/LXCacheInvalidation.h"

LXPlaylistEntryCache::LXPlaylistEntryCache() : cache(LXCache<std::int64_t, LXPlaylistEntry>::create()) {}

void LXPlaylistEntryCache::collectionChanged(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXCollectionChangeInfo(notification);
    if (!changeInfo || changeInfo->empty()) {
        return;
    }
    LXForDeletedAndUpdatedRows(*changeInfo, "playlist_entry",
                               [&](const LXRowIDSet &entries) { cache->removeValues(entries); });
}
