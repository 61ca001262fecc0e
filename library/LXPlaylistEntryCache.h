#pragma once

#include "library/LXCache.h"
#include "library/LXPlaylistEntry.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>

// Playlist entries by row id. Whoever makes one registers collectionChanged() for "collection-changed",
// which drops the entries reported as deleted or updated.
class LXPlaylistEntryCache {
public:
    LXPlaylistEntryCache();

    void collectionChanged(const foundation::Notification &notification);

    const std::shared_ptr<LXCache<std::int64_t, LXPlaylistEntry>> cache;
};
