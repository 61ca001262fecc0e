/*
 * Keeps a library's albums in sorted order by queueing list rebuilds on the library's database
 * queue. The constructor subscribes to three notifications sent by that one library. It then
 * queues a full rebuild, and the table's statement preparation behind it. Each handler picks how
 * much the rebuild redoes: collection changes pass the album changes, a filter change passes
 * nothing, and a sort-order change also sets tracksKept. Every queued block holds its own shared
 * pointers to the table and list, and its definition is built from the sort order read when it was
 * queued.
 */
#include "library/LXAlbumLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"

#include "platform/log/Logger.h"

// The two type-select statements go to the table with the rest. Both order by sorted_album.rowid,
// the table's row order, so LIMIT 1 yields the earliest match. ESCAPE '\\' lets a bound pattern
// match literal % and _.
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
    // Observers are filtered to this library as sender; the handlers capture raw this, and the
    // tokens live in members as long as the object.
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

    // No changes and tracksKept false: the first list is a full sort of the current filtered
    // collection.
    enqueueRebuild(*library);
    // Queued after the first rebuild, on the same queue and dispatch group.
    table_->enqueuePreparation(*library->databaseQueue(), library->dispatchGroup());
}

// Example: artist, ascending gives an ORDER BY on the artist sort name, else name, ASC NULLS LAST,
// then on the title key ASC NULLS LAST. This matches the terms listDefinition hands the list.
std::string LXAlbumLibrary::createSortedAlbumsSQL(const LXAlbumSortOrder &sortOrder) {
    return "CREATE TABLE sorted_album AS\n   SELECT DISTINCT album_id\n    FROM filtered_collection\n    JOIN album\n"
           "      ON album_id = album.id\n" +
           sortOrder.orderByClause() + ";";
}

namespace {

// Copies each string_view expression into an owned string, keeping the terms' order and direction.
// The list therefore sorts exactly as createSortedAlbumsSQL does.
LXSortedGroupList::Definition listDefinition(const LXAlbumSortOrder &sortOrder) {
    LXSortedGroupList::Definition definition{"album", "album_id", {}};
    for (const LXAlbumSortOrder::Term &term : sortOrder.terms()) {
        definition.terms.push_back({std::string(term.expression), term.descending, true});
    }
    return definition;
}

} // namespace

// Runs at once on the caller's database with the sort order given, not the library's, and with
// tracksKept left false.
void LXAlbumLibrary::rebuild(Database &db, const LXAlbumSortOrder &sortOrder,
                             const std::optional<LXSortedGroupList::Changes> &changes) const {
    list_->rebuild(*table_, db, listDefinition(sortOrder), changes);
}

// The list is made from filtered_collection, which the library brings up to date before this runs.
void LXAlbumLibrary::processCollectionChanges(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    // With no change info, or none touching album or track rows, the list stays as it is. A track
    // change counts because it can move albums in or out of the filtered collection.
    if (changeInfo && (changeInfo->contains("album") || changeInfo->contains("track"))) {
        enqueueRebuild(*notification.objectAs<LXLibrary>(), LXSortedGroupList::changesOf(*changeInfo, "album"));
    }
}

void LXAlbumLibrary::processFilterChange(const foundation::Notification &notification) {
    // A filter change can alter any album's membership, so no changes are passed and the list is
    // sorted anew.
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

// A new order leaves the filtered collection as it was: only the keys are read again.
void LXAlbumLibrary::processSortOrderChange(const foundation::Notification &notification) {
    // tracksKept true with no changes.
    enqueueRebuild(*notification.objectAs<LXLibrary>(), std::nullopt, true);
}

// The definition is built here from the library's sort order at queue time. The block captures the
// table and list by shared_ptr, so it does not touch this object when it runs.
void LXAlbumLibrary::enqueueRebuild(LXLibrary &library, std::optional<LXSortedGroupList::Changes> changes,
                                    bool tracksKept) const {
    library.databaseQueue()->async(
        library.dispatchGroup(), dispatch::DispatchQoS::default_,
        [table = table_, list = list_, definition = listDefinition(library.albumSortOrder()),
         changes = std::move(changes),
         tracksKept](Database &db) { list->rebuild(*table, db, definition, changes, tracksKept); },
        [table = table_](const foundation::Result<void> &result) {
            // A failed rebuild is only logged, with the table's creation-failure message; nothing
            // is rethrown.
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error(table->creationFailure(), result.error());
            }
        });
}
