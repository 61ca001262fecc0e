/*
 * Turns the collection's change notification into a partial refresh of filtered_collection for
 * every changed track, then posts both phases of the library's change notification with the same
 * user info.
 */
#include "library/LXLibrary.h"

#include "library/LXCacheInvalidation.h"
#include "library/LXLibraryNotifications.h"

#include <mutex>

// The shared caches observe "collection-changed" themselves; a library only rebuilds its own tables.
void LXLibrary::collectionChanged(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXCollectionChangeInfo(notification);
    if (!changeInfo) {
        return;
    }
    if (const auto tracks = changeInfo->find("track"); tracks != changeInfo->end()) {
        LXRowIDSet changed;
        // Rowids of every change kind go into one set, so a track named under several kinds is
        // refreshed once.
        for (const auto &[kind, rowids] : tracks->second) {
            changed.insert(rowids.begin(), rowids.end());
        }
        std::lock_guard guard(lock_);
        enqueueFilteredCollectionUpdateLocked(std::vector<std::int64_t>(changed.begin(), changed.end()));
    }
    announce(LXLibraryProcessCollectionChanges(), LXLibraryChanged(), notification.userInfo);
}
