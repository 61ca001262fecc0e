#pragma once

#include "library/LXChangeInfo.h"
#include "library/LXSortedIDList.h"
#include "library/LXSortedIDTable.h"
#include "library/LXTrackSortOrder.h"

#include "database/Database.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXLibrary;

// The tracks of a window's filtered collection in the window's track sort order, held in memory with the
// keys they were sorted by and shown to SQL as the table sorted_track (LXSortedIDListModule). A change of
// the filter or the sort order sorts the list anew; a change of some tracks re-reads only those tracks and
// merges them into the list kept. Refers back to its library without owning it.
class LXTrackLibrary {
public:
    using Database = vantordb::Database;

    // Observes the library's first-phase notifications and queues the first rebuild and the statement
    // preparation in the library's group.
    explicit LXTrackLibrary(const std::shared_ptr<LXLibrary> &library);
    LXTrackLibrary(const LXTrackLibrary &) = delete;
    LXTrackLibrary &operator=(const LXTrackLibrary &) = delete;

    const std::weak_ptr<LXLibrary> &library() const noexcept { return library_; }

    const foundation::UUID &selectAllSortedTracksSQLKey() const noexcept { return table_->selectAllKey; }
    const foundation::UUID &selectSortedTrackCountSQLKey() const noexcept { return table_->selectCountKey; }
    const foundation::UUID &selectSortedTrackSQLKey() const noexcept { return table_->selectAtKey; }
    const foundation::UUID &selectSortedTrackRowidSQLKey() const noexcept { return table_->selectRowidKey; }

    // Positional reads, on the library's queue; they log a failure and answer [], 0, 0 or nothing. They read
    // the table sorted_track, as every other reader of the list does, so that all agree on whatever it holds.
    std::vector<std::int64_t> sortedTracks(Database &db) const { return table_->all(db); }
    std::int64_t sortedTrackCount(Database &db) const { return table_->count(db); }
    std::int64_t sortedTrack(std::int64_t position, Database &db) const { return table_->at(position, db); }
    // Nothing, without a log, for a track that is not in the list.
    std::optional<std::int64_t> indexOfSortedTrack(std::int64_t track, Database &db) const {
        return table_->position(track, db);
    }

    void processCollectionChanges(const foundation::Notification &notification);
    void processFilterChange(const foundation::Notification &notification);
    void processSortOrderChange(const foundation::Notification &notification);

    // The one statement that makes sorted_track in the sort order, for comparisons with the sort below.
    static std::string createSortedTracksSQL(const LXTrackSortOrder &sortOrder);

    // What a sort works in, kept from one rebuild to the next by whoever runs them one at a time: a large
    // list's rebuild would otherwise spend about as long faulting in fresh pages as sorting. They keep the
    // capacity of the largest list sorted.
    struct SortBuffers {
        // A row's key lies in one buffer shared by all rows; its first sixteen bytes, big-endian, decide most
        // comparisons without a look into the buffer.
        struct KeyedTrack {
            std::uint64_t prefix[2];
            std::size_t offset;
            std::size_t length;
            std::int64_t track;
        };
        std::string keys;
        std::vector<KeyedTrack> tracks;
        // What the runs sorted side by side are merged into.
        std::vector<KeyedTrack> scratch;
        // The bytes of keys that no track in the list uses any more, left behind by merges.
        std::size_t unusedKeyBytes = 0;
    };

    // The ids of the filtered collection's tracks in the sort order, on the library's queue: the rows that
    // createSortedTracksSQL orders, in its order, read in one pass and sorted here by keys that compare
    // bytewise (LXSortKey). Throws what the read throws, such as for an order over entries no track joins.
    static std::vector<std::int64_t> sortTracks(Database &db, const LXTrackSortOrder &sortOrder, SortBuffers &buffers);

    // The same after a change of the tracks given, from the buffers of the previous sort or merge in the same
    // order (whose ids the list holds, in order): the changed tracks that are in the filtered collection are
    // read and merged into the rest of the list, in exactly the place that a whole sort gives them.
    static std::vector<std::int64_t> mergeTracks(Database &db, const LXTrackSortOrder &sortOrder,
                                                 const LXRowIDSet &changedTracks, const LXSortedIDList &list,
                                                 SortBuffers &buffers);

    // Makes the list anew, or merges the changed tracks into it where the list kept allows, on the library's
    // queue in a transaction of its own: a failure is logged and leaves the previous list.
    void rebuild(Database &db, const LXTrackSortOrder &sortOrder, const std::optional<LXRowIDSet> &changedTracks) const;

private:
    // What the rebuilds keep from one to the next, used on the library's queue only.
    struct State {
        SortBuffers buffers;
        // The order of the list and its buffers, while they can take a merge.
        std::optional<LXTrackSortOrder> sortedBy;
        const std::shared_ptr<LXSortedIDListSlot> slot = std::make_shared<LXSortedIDListSlot>();
        bool tableCreated = false;
    };

    static void rebuild(const LXSortedIDTable &table, State &state, Database &db, const LXTrackSortOrder &sortOrder,
                        const std::optional<LXRowIDSet> &changedTracks);
    void enqueueRebuild(LXLibrary &library, std::optional<LXRowIDSet> changedTracks = std::nullopt) const;

    const std::weak_ptr<LXLibrary> library_;
    const std::shared_ptr<const LXSortedIDTable> table_;
    // Used by the rebuilds, which run one at a time on the library's queue.
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    foundation::ObserverToken collectionChangesObservation_;
    foundation::ObserverToken filterChangeObservation_;
    foundation::ObserverToken sortOrderChangeObservation_;
};
