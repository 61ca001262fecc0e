#include "library/LXTrackLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"

LXTrackLibrary::LXTrackLibrary(const std::shared_ptr<LXLibrary> &library)
    : library_(library), table_(LXSortedIDTable::make("track")) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    collectionChangesObservation_ = center.addObserver(
        LXLibraryProcessCollectionChanges(), library.get(),
        [this](const foundation::Notification &notification) { processCollectionChanges(notification); });
    filterChangeObservation_ =
        center.addObserver(LXLibraryProcessFilterChange(), library.get(),
                           [this](const foundation::Notification &notification) { processFilterChange(notification); });
    sortOrderChangeObservation_ = center.addObserver(
        LXLibraryProcessTrackSortOrderChange(), library.get(),
        [this](const foundation::Notification &notification) { processSortOrderChange(notification); });

    enqueueRebuild(*library);
    table_->enqueuePreparation(*library->databaseQueue(), library->dispatchGroup());
}

std::string LXTrackLibrary::createSortedTracksSQL(const LXTrackSortOrder &sortOrder) {
    return "CREATE TABLE sorted_track AS\nSELECT track_id\n  FROM filtered_collection\n  JOIN track\n"
           "    ON track_id = track.id\n" +
           sortOrder.orderByClause() + ";";
}

// The library posts with itself as the object, so it is alive for as long as a handler runs.
void LXTrackLibrary::processCollectionChanges(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (changeInfo && changeInfo->contains("track")) {
        enqueueRebuild(*notification.objectAs<LXLibrary>());
    }
}

void LXTrackLibrary::processFilterChange(const foundation::Notification &notification) {
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXTrackLibrary::processSortOrderChange(const foundation::Notification &notification) {
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXTrackLibrary::enqueueRebuild(LXLibrary &library) const {
    table_->enqueueRebuild(*library.databaseQueue(), library.dispatchGroup(),
                           createSortedTracksSQL(library.trackSortOrder()));
}
