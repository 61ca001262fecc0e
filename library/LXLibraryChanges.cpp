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
    if (changeInfo->contains("track")) {
        std::lock_guard guard(lock_);
        enqueueFilteredCollectionRebuildLocked();
    }
    announce(LXLibraryProcessCollectionChanges(), LXLibraryChanged(), notification.userInfo);
}
