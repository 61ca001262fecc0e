/*
 * Keeps the shared artist-summary cache in step with the collection. The constructor subscribes to
 * collection-changed notifications. collectionChanged then drops the summaries of deleted or
 * updated artists, or every summary when any artwork changed.
 */
#include "library/LXArtistSummaryCache.h"

#include "library/LXCacheInvalidation.h"
#include "library/LXLibraryNames.h"

LXArtistSummaryCache::LXArtistSummaryCache()
    : cache(LXCache<std::int64_t, LXArtistSummary>::create()),
      observation_(foundation::NotificationCenter::defaultCenter().addObserver(
          LXCollectionChanged(), nullptr,
          [this](const foundation::Notification &notification) { collectionChanged(notification); })) {}

LXArtistSummaryCache &LXArtistSummaryCache::shared() {
    static LXArtistSummaryCache *instance = new LXArtistSummaryCache;
    return *instance;
}

std::optional<LXArtistSummary> LXArtistSummaryCache::cachedSummary(std::int64_t artist) {
    return shared().cache->value(artist);
}

void LXArtistSummaryCache::collectionChanged(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXCollectionChangeInfo(notification);
    if (!changeInfo || changeInfo->empty()) {
        return;
    }
    // Each removal moves the cache's generation on, so a summary read before this change is
    // refused when a reader tries to store it.
    LXForDeletedAndUpdatedRows(*changeInfo, "artist", [&](const LXRowIDSet &artists) { cache->removeValues(artists); });
    // The summaries show the artwork's thumbnails, and an artwork row does not say whose artist it is.
    if (changeInfo->contains("artwork")) {
        cache->removeAll();
    }
}
