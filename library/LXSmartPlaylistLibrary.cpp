/*
 * Keeps sorted_smart_playlist, the library's smart playlist ids in title order, through an
 * LXSortedIDTable. The constructor queues the first rebuild and then statement preparation on the
 * library's database queue in its dispatch group. Afterwards, each change that lists the
 * smart_playlist table queues another rebuild with the same SQL.
 */
#include "library/LXSmartPlaylistLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"

// A row sorts by sort_title when it has one, else by title. A NULL or empty title becomes NULL and
// so sorts last: titles "B", "" and "A" without sort titles give A, B, then the empty one.
const char *const LXSmartPlaylistLibrary::createSortedSmartPlaylistsSQL =
    "CREATE TABLE sorted_smart_playlist AS SELECT id smart_playlist_id FROM smart_playlist ORDER BY "
    "ifnull(sort_title, iif(title IS NULL OR length(title) == 0, NULL, title)) ASC NULLS LAST;";

LXSmartPlaylistLibrary::LXSmartPlaylistLibrary(const std::shared_ptr<LXLibrary> &library)
    : library_(library), table_(LXSortedIDTable::make("smart_playlist", {},
                                                      "Error preparing library smart playlist statements: %{public}@",
                                                      "Error retrieving smart playlists: %{public}@")) {
    // Observes only notifications whose sender is this library.
    collectionChangesObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXLibraryProcessCollectionChanges(), library.get(),
        [this](const foundation::Notification &notification) { processCollectionChanges(notification); });

    // The rebuild is queued before the statement preparation.
    enqueueRebuild(*library);
    table_->enqueuePreparation(*library->databaseQueue(), library->dispatchGroup());
}

// The entries of a smart playlist do not change its place in the list.
void LXSmartPlaylistLibrary::processCollectionChanges(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (changeInfo && changeInfo->contains("smart_playlist")) {
        // The sender is the library observed in the constructor, so this rebuilds the same table.
        enqueueRebuild(*notification.objectAs<LXLibrary>());
    }
}

void LXSmartPlaylistLibrary::enqueueRebuild(LXLibrary &library) const {
    table_->enqueueRebuild(*library.databaseQueue(), library.dispatchGroup(), createSortedSmartPlaylistsSQL);
}
