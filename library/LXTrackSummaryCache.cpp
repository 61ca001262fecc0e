/*
 * Keeps track summaries in an LXCache keyed by track id and keeps them current by observing
 * collection changes: each notification's change info is read, and the track ids it lists as
 * deleted or updated are removed so that the next read loads them again.
 */
#include "library/LXTrackSummaryCache.h"

#include "library/LXCacheInvalidation.h"
#include "library/LXLibraryNames.h"

LXTrackSummaryCache::LXTrackSummaryCache()
    : cache(LXCache<std::int64_t, LXTrackSummary>::create()),
      observation_(foundation::NotificationCenter::defaultCenter().addObserver(
          LXCollectionChanged(), nullptr,
          [this](const foundation::Notification &notification) { collectionChanged(notification); })) {}

LXTrackSummaryCache &LXTrackSummaryCache::shared() {
    static LXTrackSummaryCache *instance = new LXTrackSummaryCache;
    return *instance;
}

void LXTrackSummaryCache::store(std::optional<LXTrackSummary> summary, std::int64_t track) {
    cache->setValue(std::move(summary), track);
}

void LXTrackSummaryCache::store(std::optional<LXTrackSummary> summary, std::int64_t track,
                                LXCacheGeneration readGeneration) {
    cache->setValue(std::move(summary), track, readGeneration);
}

void LXTrackSummaryCache::collectionChanged(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXCollectionChangeInfo(notification);
    // A notification that carries no change info, or change info listing nothing, leaves the cache
    // as it is.
    if (!changeInfo || changeInfo->empty()) {
        return;
    }
    LXForDeletedAndUpdatedRows(*changeInfo, "track", [&](const LXRowIDSet &tracks) { cache->removeValues(tracks); });
}
