#include "library/LXLibrary.h"

#include "library/LXCacheInvalidation.h"
#include "library/LXLibraryNotifications.h"

// The shared caches observe "collection-changed" themselves; a library only rebuilds its own tables.
void LXLibrary::collectionChanged(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXCollectionChangeInfo(notification);
    if (!changeInfo) {
        return;
    }
    if (changeInfo->contains("track")) {
        enqueueFilteredCollectionRebuild(filter());
    }
    announce(LXLibraryProcessCollectionChanges(), LXLibraryChanged(), notification.userInfo);
}
