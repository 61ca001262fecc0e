#pragma once

#include "library/LXChangeInfo.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The machinery that the sorted lists of a window share: a working table of ids in display order (the row
// with rowid k + 1 holds the item at position k) with an index on its one column, rebuilt whole in one
// transaction or, from a list held in memory, rewritten from its first changed row, and the statements that
// answer positional reads by rowid. Immutable once made; the work
// queued on the library's queue holds it by shared_ptr, never the list that owns it.
class LXSortedIDTable : public std::enable_shared_from_this<LXSortedIDTable> {
public:
    using Database = vantordb::Database;

    struct CachedStatement {
        foundation::UUID key;
        std::string sql;
    };

    // For the noun "track": the table sorted_track with the column track_id and the index
    // sorted_track_track_index. The further statements are prepared after the four positional ones. A
    // failed preparation is logged with the message given, else with "Error preparing track library
    // statements: %{public}@"; a failed rebuild likewise, else with "Error creating sorted track table:
    // %{public}@". The messages spell a noun's underscores as blanks ("sorted smart playlists").
    static std::shared_ptr<const LXSortedIDTable> make(const std::string &noun,
                                                       std::vector<CachedStatement> furtherStatements = {},
                                                       std::string preparationFailure = {},
                                                       std::string creationFailure = {});

    LXSortedIDTable(const std::string &noun, std::vector<CachedStatement> furtherStatements,
                    std::string preparationFailure, std::string creationFailure = {});

    const std::string table;
    const std::string column;
    const std::string index;

    const foundation::UUID selectAllKey;
    const foundation::UUID selectCountKey;
    const foundation::UUID selectAtKey;
    const foundation::UUID selectRowidKey;

    // The positional reads, on the library's queue. None throws: a failure is logged and answered with
    // [], 0, 0 or nothing; an id that is not in the table is nothing without a log.
    std::vector<std::int64_t> all(Database &db) const;
    std::int64_t count(Database &db) const;
    std::int64_t at(std::int64_t position, Database &db) const;
    std::optional<std::int64_t> position(std::int64_t id, Database &db) const;

    // Makes the table anew (after it was dropped) on the caller's connection; throws what fails.
    using Fill = std::function<void(Database &db)>;

    // Drops and creates the table by the CREATE TABLE ... AS SELECT text, or by the fill, then its index,
    // inside the caller's transaction: commit, or rollback after logging, so that the previous table stays.
    Database::TransactionCompletion rebuild(Database &db, const std::string &createSQL) const;
    Database::TransactionCompletion rebuild(Database &db, const Fill &fill) const;

    // For a table kept from a list held in memory: makes the table, after it was dropped, holding the ids in
    // order; and brings the table from holding the previous ids to holding the ids given, rewriting only the
    // rows from the first position where the two differ (none when they are equal). Inside the caller's
    // transaction; throw what fails.
    void fill(Database &db, const std::vector<std::int64_t> &ids) const;
    void update(Database &db, const std::vector<std::int64_t> &previous, const std::vector<std::int64_t> &ids) const;
    // The messages with which a failed rebuild and a failed preparation are logged.
    const std::string &creationFailure() const noexcept { return creationFailure_; }
    const std::string &preparationFailure() const noexcept { return preparationFailure_; }

    // Prepares, in order, the statements that the connection's cache does not hold yet; throws the first
    // failure, keeping those prepared before it.
    void prepareStatements(Database &db) const;

    // Queues the rebuild in the group. A successful rebuild also prepares the statements that are still
    // missing, so that a list whose first rebuild failed recovers with the next one.
    void enqueueRebuild(vantordb::DatabaseQueue &queue, const std::shared_ptr<dispatch::DispatchGroup> &group,
                        std::string createSQL) const;
    void enqueueRebuild(vantordb::DatabaseQueue &queue, const std::shared_ptr<dispatch::DispatchGroup> &group,
                        Fill fill) const;
    // Queues the statement preparation in the group, in a deferred transaction; a failure is logged.
    void enqueuePreparation(vantordb::DatabaseQueue &queue,
                            const std::shared_ptr<dispatch::DispatchGroup> &group) const;

private:
    const std::vector<CachedStatement> statements_;
    const std::string allFailure_;
    const std::string countFailure_;
    const std::string atFailure_;
    const std::string positionFailure_;
    const std::string creationFailure_;
    const std::string preparationFailure_;
};

// The change info of a window library's first-phase collection-change notification; nothing, after
// logging, when its user info is missing or of another shape.
std::optional<LXChangeInfo> LXProcessCollectionChangesInfo(const foundation::Notification &notification);
