#pragma once

#include "database/Database.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class LXLibrary;

// One playlist as one window sees it: its entries whose tracks pass the window's filter, in playlist
// order, kept as a working table of its own (the row with rowid k + 1 holds the entry at row k), and the
// entries selected in the playlist's detail view, kept as a second table. Every instance has tables of its
// own, named by its short identifier; they stay in the working database until the window's library ends.
// Refers back to its library without owning it.
class LXSinglePlaylistLibrary {
public:
    using Database = vantordb::Database;

    // Observes the library's first-phase collection and filter changes and queues the first build of the
    // entry table, then the creation of the selection table and the statement preparation.
    LXSinglePlaylistLibrary(const std::shared_ptr<LXLibrary> &library, std::int64_t playlist);
    LXSinglePlaylistLibrary(const LXSinglePlaylistLibrary &) = delete;
    LXSinglePlaylistLibrary &operator=(const LXSinglePlaylistLibrary &) = delete;

    const foundation::UUID identifier;
    // The last group of the identifier's canonical string.
    const std::string shortIdentifier;
    const std::int64_t playlist;
    // "playlist_<id>_sorted_playlist_entry_<short identifier>" and "selection_<short identifier>": letters,
    // digits and underscores only, so they go into SQL unquoted.
    const std::string playlistEntryTable;
    const std::string selectionTable;

    const foundation::UUID selectAllPlaylistEntriesSQLKey;
    const foundation::UUID selectAllTracksSQLKey;
    const foundation::UUID selectPlaylistEntryRangeSQLKey;
    const foundation::UUID insertPlaylistEntriesInSelectionSQLKey;
    const foundation::UUID findSelectedPlaylistEntriesSQLKey;
    const foundation::UUID deleteSelectionSQLKey;

    const std::weak_ptr<LXLibrary> &library() const noexcept { return library_; }

    // Reads, on the library's queue. None throws: a failure is logged and answers an empty list.
    std::vector<std::int64_t> playlistEntries(Database &db) const;
    // One track per entry, so a track that occurs twice occurs twice.
    std::vector<std::int64_t> tracks(Database &db) const;
    // The entries at the row indexes, in index order, with one range read per run of consecutive indexes;
    // indexes past the end, and negative ones, name no entry. A failure discards what was read.
    std::vector<std::int64_t> playlistEntries(const std::set<std::int64_t> &indexes, Database &db) const;
    // Appends the selected entries in no defined order; a failure keeps what was appended before it. A
    // selection whose last write failed is stale: it is logged and nothing is appended until the next
    // successful replacement.
    void selectedPlaylistEntries(std::vector<std::int64_t> &entries, Database &db) const;

    // Replaces the selection, in a transaction queued in the library's group: whole or not at all. A
    // failure is logged and marks the selection stale.
    void selectPlaylistEntries(std::vector<std::int64_t> entries);
    // Empties the selection in the same way; a failure marks the selection stale.
    void clearSelection();

    void processCollectionChanges(const foundation::Notification &notification);
    void processFilterChange(const foundation::Notification &notification);

private:
    // What the work queued on the library's queue needs; it never holds this object.
    struct Shared {
        std::int64_t playlist;
        std::string playlistEntryTable;
        std::string selectionTable;
        std::vector<std::pair<foundation::UUID, std::string>> statements;
        // Touched only on the library's queue.
        mutable bool selectionIsStale = false;

        Database::TransactionCompletion rebuild(Database &db) const;
        // Creates the selection table when missing and prepares the statements not prepared yet; throws the
        // first failure.
        void prepareStatements(Database &db) const;
    };

    void enqueueRebuild(LXLibrary &library) const;
    void enqueueSelectionWrite(std::function<void(Database &)> write, const char *failureMessage, bool replaces) const;

    const std::weak_ptr<LXLibrary> library_;
    const std::shared_ptr<const Shared> shared_;
    foundation::ObserverToken collectionChangesObservation_;
    foundation::ObserverToken filterChangeObservation_;
};
