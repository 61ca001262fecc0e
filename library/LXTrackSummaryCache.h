#pragma once

#include "library/LXCache.h"
#include "library/LXTrackSummary.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>
#include <optional>

// The process-wide cache of track summaries by track id, shared by the album and artist detail views of
// every window. Readers look up shared().cache->value(track) and, on a miss, load through a library
// (LXLibraryCaching.h), which stores what it read here.
//
// Invalidation needs no caller: from the moment it is made the cache observes "collection-changed" from any
// sender and collectionChanged() drops the tracks listed as deleted or updated. So a change committed
// while no window is open still reaches it. Every memory-pressure event empties it (LXCache).
class LXTrackSummaryCache {
public:
    LXTrackSummaryCache();
    LXTrackSummaryCache(const LXTrackSummaryCache &) = delete;
    LXTrackSummaryCache &operator=(const LXTrackSummaryCache &) = delete;

    // Made on first use and never released.
    static LXTrackSummaryCache &shared();

    // Stores a copy of the summary under the track; no summary removes the track's entry. Any thread.
    void store(std::optional<LXTrackSummary> summary, std::int64_t track);
    // The same for a summary read after the generation was taken from cache; dropped when an invalidation
    // has run since (LXCache).
    void store(std::optional<LXTrackSummary> summary, std::int64_t track, LXCacheGeneration readGeneration);

    // Drops the ids listed under "track" with change kind delete or update. Inserted ids are never cached.
    void collectionChanged(const foundation::Notification &notification);

    const std::shared_ptr<LXCache<std::int64_t, LXTrackSummary>> cache;

private:
    foundation::ObserverToken observation_;
};
