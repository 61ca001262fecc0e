/*
 * Sizes and invalidates the process-wide album summary cache. Cost counts the text bytes plus each
 * thumbnail's pixel bytes. The constructor subscribes to collection-changed notifications from any
 * sender. On each one it evicts the affected album ids.
 */
#include "library/LXAlbumSummaryCache.h"

#include "library/LXCacheInvalidation.h"
#include "library/LXLibraryNames.h"

#include <algorithm>

std::size_t LXAlbumSummaryCache::cost(const LXAlbumSummary &summary) {
    // Example: title "Abbey Road", no artist and one 200 by 200 32-bit thumbnail costs
    // sizeof(LXAlbumSummary) + 10 + 160000.
    std::size_t bytes = sizeof(LXAlbumSummary) + summary.title.size() + summary.artistName.value_or("").size();
    for (const QImage &thumbnail : summary.thumbnails) {
        // sizeInBytes is signed (qsizetype), so it is clamped at 0 before the unsigned sum.
        bytes += static_cast<std::size_t>(std::max<qsizetype>(thumbnail.sizeInBytes(), 0));
    }
    return bytes;
}

LXAlbumSummaryCache::LXAlbumSummaryCache()
    : cache(LXCache<std::int64_t, LXAlbumSummary>::create(&LXAlbumSummaryCache::cost, totalCostLimit)),
      observation_(foundation::NotificationCenter::defaultCenter().addObserver(
          LXCollectionChanged(), nullptr,
          [this](const foundation::Notification &notification) { collectionChanged(notification); })) {}

LXAlbumSummaryCache &LXAlbumSummaryCache::shared() {
    // A function-local static, initialised once even with concurrent first calls.
    static LXAlbumSummaryCache *instance = new LXAlbumSummaryCache;
    return *instance;
}

void LXAlbumSummaryCache::collectionChanged(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXCollectionChangeInfo(notification);
    if (!changeInfo || changeInfo->empty()) {
        return;
    }
    // Only deleted or updated albums are evicted; inserted albums have no entry yet.
    LXForDeletedAndUpdatedRows(*changeInfo, "album", [&](const LXRowIDSet &albums) { cache->removeValues(albums); });
    // The summaries hold the artwork's thumbnails, and an artwork row does not say whose album it is.
    if (changeInfo->contains("artwork")) {
        cache->removeAll();
    }
}
