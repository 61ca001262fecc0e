#pragma once

#include "library/LXArtistSummary.h"
#include "library/LXCache.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>
#include <optional>

// The process-wide cache of artist summaries, filled by the artist browser and the search results through
// cache and emptied of the artists that the collection reports as changed, and of everything when any
// artwork changed.
class LXArtistSummaryCache {
public:
    // Observes "collection-changed" from any sender for as long as it lives.
    LXArtistSummaryCache();
    LXArtistSummaryCache(const LXArtistSummaryCache &) = delete;
    LXArtistSummaryCache &operator=(const LXArtistSummaryCache &) = delete;

    // Made on first use and never released.
    static LXArtistSummaryCache &shared();

    // A copy of the shared cache's summary of the artist, or nothing.
    static std::optional<LXArtistSummary> cachedSummary(std::int64_t artist);

    void collectionChanged(const foundation::Notification &notification);

    const std::shared_ptr<LXCache<std::int64_t, LXArtistSummary>> cache;

private:
    foundation::ObserverToken observation_;
};
