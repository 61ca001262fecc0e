#pragma once

#include "library/LXTrackSortOrder.h"

#include "database/Database.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class LXLibrary;

// One smart playlist as one window shows it: its entries whose tracks pass the window's filter, in the
// window's smart-playlist track sort order, kept as the working table smart_playlist_<id>_sorted_track
// (the row with rowid k + 1 holds the track at position k) and rebuilt when the filter, that sort order,
// the tracks or any smart playlist's row change. Two objects for the same smart playlist in one window
// share the table. Also starts the re-evaluation of the smart playlist's entries.
class LXSingleSmartPlaylistLibrary {
public:
    using Database = vantordb::Database;

    // Observes the library's first-phase collection, filter and smart-playlist sort-order changes and
    // queues the first build of the table and then the statement preparation.
    LXSingleSmartPlaylistLibrary(std::shared_ptr<LXLibrary> library, std::int64_t smartPlaylist);
    LXSingleSmartPlaylistLibrary(const LXSingleSmartPlaylistLibrary &) = delete;
    LXSingleSmartPlaylistLibrary &operator=(const LXSingleSmartPlaylistLibrary &) = delete;

    const foundation::UUID identifier;
    const std::shared_ptr<LXLibrary> library;
    const std::int64_t smartPlaylist;
    // Letters, digits and underscores only, so it goes into SQL unquoted.
    const std::string tableName;

    const foundation::UUID selectAllTracksSQLKey;
    const foundation::UUID selectTrackRangeSQLKey;

    // Reads, on the library's queue. None throws: a failure is logged and answers an empty list.
    std::vector<std::int64_t> tracks(Database &db) const;
    // The tracks at the positions, in position order, with one range read per run of consecutive
    // positions; positions past the end, and negative ones, name no track. A failure discards what was read.
    std::vector<std::int64_t> tracks(const std::set<std::int64_t> &positions, Database &db) const;

    // Recomputes the smart playlist's entries on the collection's queue, in the library's group, through
    // the collection's asynchronous transactions, so that its writes are announced like every other
    // change; without force only when the smart playlist is marked as needing it. A failure rolls back,
    // keeping the previous entries, and is logged.
    void updateAsync(bool force) const;

    // Queues a rebuild with the window's smart-playlist track sort order as it is now.
    void scheduleRebuild() const;

    void processCollectionChanges(const foundation::Notification &notification);
    void processFilterChange(const foundation::Notification &notification);
    void processTrackSortOrderChange(const foundation::Notification &notification);

private:
    // What the work queued on the library's queue needs; it never holds this object.
    struct Shared {
        std::int64_t smartPlaylist;
        std::string tableName;
        std::vector<std::pair<foundation::UUID, std::string>> statements;

        // Drops and creates the table and its index inside the caller's transaction: commit, or rollback
        // after logging, so that the previous table stays.
        Database::TransactionCompletion rebuildTable(Database &db, const LXTrackSortOrder &sortOrder) const;
        // Prepares, in order, the statements not prepared yet; throws the first failure.
        void prepareStatements(Database &db) const;
    };

    const std::shared_ptr<const Shared> shared_;
    foundation::ObserverToken collectionChangesObservation_;
    foundation::ObserverToken filterChangeObservation_;
    foundation::ObserverToken sortOrderChangeObservation_;
};
