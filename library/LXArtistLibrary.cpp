#include "library/LXArtistLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"

LXArtistLibrary::LXArtistLibrary(const std::shared_ptr<LXLibrary> &library)
    : library_(library),
      table_(LXSortedIDTable::make(
          "artist", {{selectArtistNameLikeSQLKey,
                      "SELECT artist_id FROM sorted_artist JOIN artist ON artist_id = artist.id WHERE name LIKE ?1 "
                      "ESCAPE '\\' ORDER BY sorted_artist.rowid LIMIT 1;"}})) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    collectionChangesObservation_ = center.addObserver(
        LXLibraryProcessCollectionChanges(), library.get(),
        [this](const foundation::Notification &notification) { processCollectionChanges(notification); });
    filterChangeObservation_ =
        center.addObserver(LXLibraryProcessFilterChange(), library.get(),
                           [this](const foundation::Notification &notification) { processFilterChange(notification); });
    sortOrderChangeObservation_ = center.addObserver(
        LXLibraryProcessArtistSortOrderChange(), library.get(),
        [this](const foundation::Notification &notification) { processSortOrderChange(notification); });

    enqueueRebuild(*library);
    table_->enqueuePreparation(*library->databaseQueue(), library->dispatchGroup());
}

std::string LXArtistLibrary::createSortedArtistsSQL(bool ascending) {
    return std::string("CREATE TABLE sorted_artist AS\n   SELECT DISTINCT artist_id\n     FROM filtered_collection\n"
                       "    JOIN artist\n      ON artist_id = artist.id\n"
                       "ORDER BY ifnull(artist.sort_name, iif(length(artist.name) == 0, NULL, artist.name)) ") +
           (ascending ? "ASC" : "DESC") + " NULLS LAST;";
}

// The list is made from filtered_collection, which a change of the tracks rebuilds.
void LXArtistLibrary::processCollectionChanges(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (changeInfo && (changeInfo->contains("artist") || changeInfo->contains("track"))) {
        enqueueRebuild(*notification.objectAs<LXLibrary>());
    }
}

void LXArtistLibrary::processFilterChange(const foundation::Notification &notification) {
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXArtistLibrary::processSortOrderChange(const foundation::Notification &notification) {
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXArtistLibrary::enqueueRebuild(LXLibrary &library) const {
    table_->enqueueRebuild(*library.databaseQueue(), library.dispatchGroup(),
                           createSortedArtistsSQL(library.artistSortOrder().ascending));
}
