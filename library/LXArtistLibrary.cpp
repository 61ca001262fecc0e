/*
 * Keeps a library's artists in sorted order by queueing list rebuilds on the library's database
 * queue. The constructor subscribes to three notifications sent by that one library, then queues a
 * full rebuild and the table's statement preparation behind it. Collection changes pass the artist
 * changes, a filter change passes nothing, and a direction change sets tracksKept. Each queued
 * block holds shared pointers to the table and list, with a definition built from the direction
 * read when it was queued.
 */
#include "library/LXArtistLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"

#include "platform/log/Logger.h"

namespace {

// A nameless artist counts as missing, so that it sorts last.
constexpr std::string_view artistName = "ifnull(artist.sort_name, iif(length(artist.name) == 0, NULL, artist.name))";

// A single key, the artist name expression, descending when the order is not ascending.
LXSortedGroupList::Definition listDefinition(const LXArtistSortOrder &sortOrder) {
    return {"artist", "artist_id", {{std::string(artistName), !sortOrder.ascending, true}}};
}

} // namespace

// The name type-select orders by sorted_artist.rowid, the table's row order, so LIMIT 1 gives the
// earliest match. The backslash escape lets a pattern match literal % and _.
LXArtistLibrary::LXArtistLibrary(const std::shared_ptr<LXLibrary> &library)
    : library_(library),
      table_(LXSortedIDTable::make(
          "artist", {{selectArtistNameLikeSQLKey,
                      "SELECT artist_id FROM sorted_artist JOIN artist ON artist_id = artist.id WHERE name LIKE ?1 "
                      "ESCAPE '\\' ORDER BY sorted_artist.rowid LIMIT 1;"}})) {
    // Observers are filtered to this library as sender; the handlers capture raw this, and the
    // tokens are held in members.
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

    // The first list is a full sort: no changes, tracksKept false.
    enqueueRebuild(*library);
    // Queued after the first rebuild, on the same queue and group.
    table_->enqueuePreparation(*library->databaseQueue(), library->dispatchGroup());
}

// Example: ascending false ends the statement with "ORDER BY" and the name expression, then " DESC
// NULLS LAST;". This is the same key and direction listDefinition gives the list.
std::string LXArtistLibrary::createSortedArtistsSQL(bool ascending) {
    return std::string("CREATE TABLE sorted_artist AS\n   SELECT DISTINCT artist_id\n     FROM filtered_collection\n"
                       "    JOIN artist\n      ON artist_id = artist.id\nORDER BY ") +
           std::string(artistName) + (ascending ? " ASC" : " DESC") + " NULLS LAST;";
}

void LXArtistLibrary::rebuild(Database &db, const LXArtistSortOrder &sortOrder,
                              const std::optional<LXSortedGroupList::Changes> &changes) const {
    // Runs at once on the caller's database with the given order, not the library's, and
    // tracksKept left false.
    list_->rebuild(*table_, db, listDefinition(sortOrder), changes);
}

// The list is made from filtered_collection, which the library brings up to date before this runs.
void LXArtistLibrary::processCollectionChanges(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    // Skipped when there is no change info or no artist or track rows changed. Track edits can
    // change which artists pass the filter.
    if (changeInfo && (changeInfo->contains("artist") || changeInfo->contains("track"))) {
        enqueueRebuild(*notification.objectAs<LXLibrary>(), LXSortedGroupList::changesOf(*changeInfo, "artist"));
    }
}

void LXArtistLibrary::processFilterChange(const foundation::Notification &notification) {
    // A filter change can affect every artist, so the list is sorted anew from scratch.
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

// A new order leaves the filtered collection as it was: only the keys are read again.
void LXArtistLibrary::processSortOrderChange(const foundation::Notification &notification) {
    // tracksKept true, with no changes.
    enqueueRebuild(*notification.objectAs<LXLibrary>(), std::nullopt, true);
}

// The definition is taken from the library's artist sort order now, not when the block runs. The
// table and list are captured by shared_ptr, so the block never reads this object.
void LXArtistLibrary::enqueueRebuild(LXLibrary &library, std::optional<LXSortedGroupList::Changes> changes,
                                     bool tracksKept) const {
    library.databaseQueue()->async(
        library.dispatchGroup(), dispatch::DispatchQoS::default_,
        [table = table_, list = list_, definition = listDefinition(library.artistSortOrder()),
         changes = std::move(changes),
         tracksKept](Database &db) { list->rebuild(*table, db, definition, changes, tracksKept); },
        [table = table_](const foundation::Result<void> &result) {
            // A failure is only logged with the table's creation-failure message; nothing
            // propagates.
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error(table->creationFailure(), result.error());
            }
        });
}
