/*
 * Keeps sorted_playlist current. The constructor queues the table's first build and the
 * preparation of its statements on the library's database queue and dispatch group.
 * processCollectionChanges queues a rebuild whenever a processed change lists the playlist table.
 */
#include "library/LXPlaylistLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"

// Example: a NULL sort_title with an empty title gives a NULL key, which NULLS LAST puts at the
// end. With no sort title set, a non-empty title sorts by itself.
const char *const LXPlaylistLibrary::createSortedPlaylistsSQL =
    "CREATE TABLE sorted_playlist AS SELECT id playlist_id FROM playlist ORDER BY ifnull(sort_title, "
    "iif(title IS NULL OR length(title) == 0, NULL, title)) ASC NULLS LAST;";

LXPlaylistLibrary::LXPlaylistLibrary(const std::shared_ptr<LXLibrary> &library)
    : library_(library),
      table_(LXSortedIDTable::make("playlist", {}, "Error preparing library playlist statements: %{public}@")) {
    // Passing the library as the object means only that library's notifications reach this
    // observer.
    collectionChangesObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXLibraryProcessCollectionChanges(), library.get(),
        [this](const foundation::Notification &notification) { processCollectionChanges(notification); });

    enqueueRebuild(*library);
    table_->enqueuePreparation(*library->databaseQueue(), library->dispatchGroup());
}

// Entries of a playlist do not change its place in the list.
void LXPlaylistLibrary::processCollectionChanges(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (changeInfo && changeInfo->contains("playlist")) {
        // The notification's object is the library the observer was registered with, since
        // addObserver filtered on it.
        enqueueRebuild(*notification.objectAs<LXLibrary>());
    }
}

void LXPlaylistLibrary::enqueueRebuild(LXLibrary &library) const {
    table_->enqueueRebuild(*library.databaseQueue(), library.dispatchGroup(), createSortedPlaylistsSQL);
}
