/*
 * Keeps a table of ids in display order and answers positional reads from it. The constructor
 * derives the table, column and index names and each log message from one noun. It also lines up
 * the four positional statements ahead of any further ones; reads use them under the public keys
 * once prepareStatements() has cached them on the connection. The table is made by rebuild() from
 * SQL or a Fill, or from a list in memory by fill() and then update(). The queued forms hold the
 * object by shared_ptr and prepare statements only after a committed rebuild.
 */
#include "library/LXSortedIDTable.h"

#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <algorithm>
#include <exception>
#include <utility>

using vantordb::Database;
using vantordb::Statement;

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

using CachedStatements = std::vector<LXSortedIDTable::CachedStatement>;

CachedStatements positionalStatements(const LXSortedIDTable &table, CachedStatements further) {
    const std::string &name = table.table;
    const std::string &column = table.column;
    CachedStatements statements{
        {table.selectAllKey, "SELECT " + column + " FROM " + name + " ORDER BY rowid;"},
        {table.selectCountKey, "SELECT COUNT(*) FROM " + name + ";"},
        {table.selectAtKey, "SELECT " + column + " FROM " + name + " WHERE rowid > ?1 ORDER BY rowid LIMIT 1;"},
        {table.selectRowidKey, "SELECT rowid FROM " + name + " WHERE " + column + " = ?1;"},
    };
    for (LXSortedIDTable::CachedStatement &statement : further) {
        statements.push_back(std::move(statement));
    }
    return statements;
}

std::string words(std::string noun) {
    std::replace(noun.begin(), noun.end(), '_', ' ');
    return noun;
}

} // namespace

// Builds through make_shared so the object is owned by a shared_ptr, which shared_from_this() in
// the enqueue methods needs; on an object not owned that way they throw std::bad_weak_ptr.
std::shared_ptr<const LXSortedIDTable> LXSortedIDTable::make(const std::string &noun,
                                                             std::vector<CachedStatement> furtherStatements,
                                                             std::string preparationFailure,
                                                             std::string creationFailure) {
    return std::make_shared<const LXSortedIDTable>(noun, std::move(furtherStatements), std::move(preparationFailure),
                                                   std::move(creationFailure));
}

// Members are initialized in declaration order, so table, column and the four keys are set before
// statements_, whose builder reads them; declaring statements_ earlier would have it read them
// unset. An empty failure message selects the default built from the noun.
LXSortedIDTable::LXSortedIDTable(const std::string &noun, std::vector<CachedStatement> furtherStatements,
                                 std::string preparationFailure, std::string creationFailure)
    : table("sorted_" + noun), column(noun + "_id"), index("sorted_" + noun + "_" + noun + "_index"),
      statements_(positionalStatements(*this, std::move(furtherStatements))),
      allFailure_("Error retrieving sorted " + words(noun) + "s: %{public}@"),
      countFailure_("Error retrieving sorted " + words(noun) + " count: %{public}@"),
      atFailure_("Error retrieving sorted " + words(noun) + " at index %d: %{public}@"),
      positionFailure_("Error retrieving index for sorted " + words(noun) + " %d: %{public}@"),
      creationFailure_(creationFailure.empty() ? "Error creating sorted " + words(noun) + " table: %{public}@"
                                               : std::move(creationFailure)),
      preparationFailure_(preparationFailure.empty()
                              ? "Error preparing " + words(noun) + " library statements: %{public}@"
                              : std::move(preparationFailure)) {}

// Reads column 0 over the rows in rowid order. Any exception is logged and answered with an empty
// list, so an empty answer may mean an empty table or a failure.
std::vector<std::int64_t> LXSortedIDTable::all(Database &db) const {
    try {
        return db.withPreparedStatement(selectAllKey,
                                        [](Statement &statement) { return statement.column<std::int64_t>(0); });
    } catch (...) {
        log().error(allFailure_, std::current_exception());
        return {};
    }
}

std::int64_t LXSortedIDTable::count(Database &db) const {
    try {
        return db.withPreparedStatement(selectCountKey,
                                        [](Statement &statement) { return statement.front<std::int64_t>(); });
    } catch (...) {
        log().error(countFailure_, std::current_exception());
        return 0;
    }
}

// No row has rowid 0, so 0 names no item.
std::int64_t LXSortedIDTable::at(std::int64_t position, Database &db) const {
    try {
        // Binds the position to rowid > ?1 with LIMIT 1: position 2 selects the row with rowid 3,
        // the third item.
        return db.withPreparedStatement(selectAtKey, [&](Statement &statement) {
            statement.bind(position, 1);
            return statement.front<std::int64_t>();
        });
    } catch (...) {
        log().error(atFailure_, position, std::current_exception());
        return 0;
    }
}

std::optional<std::int64_t> LXSortedIDTable::position(std::int64_t id, Database &db) const {
    try {
        const std::optional<std::int64_t> rowid = db.withPreparedStatement(selectRowidKey, [&](Statement &statement) {
            statement.bind(id, 1);
            return statement.optionalFront<std::int64_t>();
        });
        if (!rowid) {
            return std::nullopt;
        }
        // rowid 1 is position 0, so an id in the fifth row answers 4; if several rows hold the id,
        // the first row the statement yields is used.
        return *rowid - 1;
    } catch (...) {
        log().error(positionFailure_, id, std::current_exception());
        return std::nullopt;
    }
}

// Wraps the SQL in a Fill; capturing it by reference is enough because the fill runs before this
// call returns.
Database::TransactionCompletion LXSortedIDTable::rebuild(Database &db, const std::string &createSQL) const {
    return rebuild(db, [&](Database &db) { db.prepare(createSQL)->execute(); });
}

// The order is: drop the table, let the fill create and populate it, then replace the index, so
// the index is built over the finished rows. Any throw skips the remaining steps and asks the
// caller's transaction for a rollback.
Database::TransactionCompletion LXSortedIDTable::rebuild(Database &db, const Fill &fill) const {
    try {
        db.execute("DROP TABLE IF EXISTS " + table + ";");
        fill(db);
        db.execute("DROP INDEX IF EXISTS " + index + ";");
        db.execute("CREATE INDEX " + index + " ON " + table + " (" + column + ");");
        return Database::TransactionCompletion::commit;
    } catch (...) {
        log().error(creationFailure_, std::current_exception());
        return Database::TransactionCompletion::rollback;
    }
}

// The declared type INT is the one CREATE TABLE ... AS SELECT gave the column.
void LXSortedIDTable::fill(Database &db, const std::vector<std::int64_t> &ids) const {
    db.execute("CREATE TABLE " + table + " (" + column + " INT);");
    update(db, {}, ids);
}

// A row inserted takes the rowid after the largest one in use, so rows inserted after those up to the first
// difference continue their numbering.
void LXSortedIDTable::update(Database &db, const std::vector<std::int64_t> &previous,
                             const std::vector<std::int64_t> &ids) const {
    // kept counts the leading ids both lists share; previous [5, 7, 9] and ids [5, 7, 8, 10] give
    // kept 2.
    const auto [differs, unused] = std::mismatch(ids.begin(), ids.end(), previous.begin(), previous.end());
    const std::int64_t kept = differs - ids.begin();
    // Only the same length with no difference means the lists are equal; an equal prefix alone is
    // not enough, since [5, 7] to [5, 7, 9] must still append 9.
    if (kept == static_cast<std::int64_t>(previous.size()) && previous.size() == ids.size()) {
        return;
    }
    // Rows at positions kept and later have rowids above kept and are deleted; in the example the
    // row with rowid 3 holding 9 goes. When ids only extends previous, nothing is deleted.
    if (kept < static_cast<std::int64_t>(previous.size())) {
        db.prepare("DELETE FROM " + table + " WHERE rowid > ?1;")->bind(kept, 1).execute();
    }
    // The rest of ids is inserted as one carray batch taking rowids from kept + 1, so 8 and 10
    // become rowids 3 and 4. When ids is a prefix of previous, only the delete runs.
    if (differs != ids.end()) {
        const std::vector<std::int64_t> tail(differs, ids.end());
        db.prepare("INSERT INTO " + table + " (" + column + ") SELECT value FROM carray(?1);")
            ->bindArray(tail, 1)
            .execute();
    }
}

// Checks the connection's cache for each key first, so a second call after a partial failure
// prepares only the rest.
void LXSortedIDTable::prepareStatements(Database &db) const {
    for (const CachedStatement &statement : statements_) {
        if (!db.preparedStatement(statement.key)) {
            db.prepareStatement(statement.sql, statement.key);
        }
    }
}

void LXSortedIDTable::enqueueRebuild(vantordb::DatabaseQueue &queue,
                                     const std::shared_ptr<dispatch::DispatchGroup> &group,
                                     std::string createSQL) const {
    // Moves the SQL into the lambda because the queued rebuild runs after this call returns.
    enqueueRebuild(queue, group,
                   [createSQL = std::move(createSQL)](Database &db) { db.prepare(createSQL)->execute(); });
}

void LXSortedIDTable::enqueueRebuild(vantordb::DatabaseQueue &queue,
                                     const std::shared_ptr<dispatch::DispatchGroup> &group, Fill fill) const {
    // Both closures hold self by shared_ptr, so the table lives until the queued work and its
    // completion have run.
    queue.async(
        group, dispatch::DispatchQoS::default_,
        [self = shared_from_this(), fill = std::move(fill)](Database &db) {
            const Database::TransactionCompletion completion = db.transaction(
                Database::TransactionType::deferred, [&](Database &db) { return self->rebuild(db, fill); });
            // Statements are prepared only after a committed rebuild and outside that transaction,
            // so a preparation failure is logged without undoing the new table.
            if (completion != Database::TransactionCompletion::commit) {
                return;
            }
            try {
                self->prepareStatements(db);
            } catch (...) {
                log().error(self->preparationFailure_, std::current_exception());
            }
        },
        [self = shared_from_this()](const foundation::Result<void> &result) {
            if (result.isFailure()) {
                log().error(self->creationFailure_, result.error());
            }
        });
}

void LXSortedIDTable::enqueuePreparation(vantordb::DatabaseQueue &queue,
                                         const std::shared_ptr<dispatch::DispatchGroup> &group) const {
    // Commits whenever preparation returns; the completion logs a failed result with the
    // preparation message.
    queue.asyncTransaction(
        Database::TransactionType::deferred, group, dispatch::DispatchQoS::default_,
        [self = shared_from_this()](Database &db) {
            self->prepareStatements(db);
            return Database::TransactionCompletion::commit;
        },
        [self = shared_from_this()](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure()) {
                log().error(self->preparationFailure_, result.error());
            }
        });
}

std::optional<LXChangeInfo> LXProcessCollectionChangesInfo(const foundation::Notification &notification) {
    std::optional<LXChangeInfo> changeInfo;
    // Parses the user info only when present; an absent dictionary and one that
    // changeInfoFromUserInfo rejects both end in the same log line and nothing.
    if (notification.userInfo) {
        changeInfo = changeInfoFromUserInfo(*notification.userInfo);
    }
    if (!changeInfo) {
        log().error("Missing userInfo dictionary in LXLibraryProcessCollectionChanges notification");
    }
    return changeInfo;
}
