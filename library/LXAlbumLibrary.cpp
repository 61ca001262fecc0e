#include "library/LXAlbumLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"

LXAlbumLibrary::LXAlbumLibrary(const std::shared_ptr<LXLibrary> &library)
    : library_(library),
      table_(LXSortedIDTable::make(
          "album",
          {{selectAlbumTitleLikeSQLKey,
            "SELECT album_id FROM sorted_album JOIN album ON album_id = album.id WHERE title LIKE ?1 ESCAPE '\\' "
            "ORDER BY sorted_album.rowid LIMIT 1;"},
           {selectAlbumArtistNameLikeSQLKey,
            "SELECT album_id FROM sorted_album JOIN album ON album_id = album.id WHERE artist_name LIKE ?1 "
            "ESCAPE '\\' ORDER BY sorted_album.rowid LIMIT 1;"}})) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    collectionChangesObservation_ = center.addObserver(
        LXLibraryProcessCollectionChanges(), library.get(),
        [this](const foundation::Notification &notification) { processCollectionChanges(notification); });
    filterChangeObservation_ =
        center.addObserver(LXLibraryProcessFilterChange(), library.get(),
                           [this](const foundation::Notification &notification) { processFilterChange(notification); });
    sortOrderChangeObservation_ = center.addObserver(
        LXLibraryProcessAlbumSortOrderChange(), library.get(),
        [this](const foundation::Notification &notification) { processSortOrderChange(notification); });

    enqueueRebuild(*library);
    table_->enqueuePreparation(*library->databaseQueue(), library->dispatchGroup());
}

std::string LXAlbumLibrary::createSortedAlbumsSQL(const LXAlbumSortOrder &sortOrder) {
    return "CREATE TABLE sorted_album AS\n   SELECT DISTINCT album_id\n    FROM filtered_collection\n    JOIN album\n"
           "      ON album_id = album.id\n" +
           sortOrder.orderByClause() + ";";
}

// The list is made from filtered_collection, which a change of the tracks rebuilds.
void LXAlbumLibrary::processCollectionChanges(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (changeInfo && (changeInfo->contains("album") || changeInfo->contains("track"))) {
        enqueueRebuild(*notification.objectAs<LXLibrary>());
    }
}

void LXAlbumLibrary::processFilterChange(const foundation::Notification &notification) {
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXAlbumLibrary::processSortOrderChange(const foundation::Notification &notification) {
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXAlbumLibrary::enqueueRebuild(LXLibrary &library) const {
    table_->enqueueRebuild(*library.databaseQueue(), library.dispatchGroup(),
                           createSortedAlbumsSQL(library.albumSortOrder()));
}
