#pragma once

#include "library/LXAlbumSummary.h"
#include "library/LXCache.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The process-wide cache of album summaries by album id, filled by the album grids and the search results
// of every window with cache->setValue().
//
// Invalidation needs no caller: from the moment it is made the cache observes "collection-changed" from any
// sender and collectionChanged() drops the albums listed as deleted or updated, and everything when any
// artwork changed. Every memory-pressure event empties it (LXCache).
//
// A decoded 200-pixel thumbnail takes 160 KB: the summaries' pixels are kept within a budget, the summaries
// stored longest ago going first.
class LXAlbumSummaryCache {
public:
    static constexpr std::size_t totalCostLimit = std::size_t{64} * 1024 * 1024;
    // What a summary costs: its decoded pixels and its texts, in bytes.
    static std::size_t cost(const LXAlbumSummary &summary);

    LXAlbumSummaryCache();
    LXAlbumSummaryCache(const LXAlbumSummaryCache &) = delete;
    LXAlbumSummaryCache &operator=(const LXAlbumSummaryCache &) = delete;

    // Made on first use and never released.
    static LXAlbumSummaryCache &shared();

    void collectionChanged(const foundation::Notification &notification);

    const std::shared_ptr<LXCache<std::int64_t, LXAlbumSummary>> cache;

private:
    foundation::ObserverToken observation_;
};
