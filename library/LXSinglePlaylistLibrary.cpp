/*
 * Keeps one playlist's entries, as one window's filter leaves them, in a working table that the
 * library's database queue rebuilds, and the window's selection of them in a second table. The
 * constructor registers for the library's collection and filter notifications, each of which may
 * queue a rebuild, and queues the statement preparation behind the first build. Queued work
 * captures only the immutable Shared block, never this object; its one mutable value, the
 * stale-selection flag, is written by selection writes and read by selectedPlaylistEntries. Reads
 * use the caller's Database and answer empty lists on failure.
 */
#include "library/LXSinglePlaylistLibrary.h"

#include "library/LXIndexSet.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSortedIDTable.h"

#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <exception>
#include <utility>

using vantordb::Database;
using vantordb::Statement;

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Takes the last 12 characters, which for a canonical 8-4-4-4-12 string is its final group.
std::string lastGroup(const foundation::UUID &identifier) {
    const std::string text = identifier.uuidString();
    return text.substr(text.size() - 12);
}

// Answers the first column of each row the prepared statement yields; both statements read here
// order by the entry table's rowid, so the list follows playlist order.
std::vector<std::int64_t> readIDs(Database &db, const foundation::UUID &key) {
    return db.withPreparedStatement(key, [](Statement &statement) { return statement.column<std::int64_t>(0); });
}

// Binds only when bind is given, and on failure logs, then rethrows, so the enclosing transaction
// fails instead of committing part of the work.
void runLogging(Database &db, const foundation::UUID &key, const char *failureMessage,
                const std::function<void(Statement &)> &bind = nullptr) {
    try {
        db.withPreparedStatement(key, [&](Statement &statement) {
            if (bind) {
                bind(statement);
            }
            statement.execute();
        });
    } catch (...) {
        log().error(failureMessage, std::current_exception());
        throw;
    }
}

} // namespace

// shared_ reads the table names and the six SQL keys; they are declared before it and so are
// already initialized here, and moving them after it would hand it unconstructed values.
LXSinglePlaylistLibrary::LXSinglePlaylistLibrary(const std::shared_ptr<LXLibrary> &library, std::int64_t playlist)
    : identifier(), shortIdentifier(lastGroup(identifier)), playlist(playlist),
      playlistEntryTable("playlist_" + std::to_string(playlist) + "_sorted_playlist_entry_" + shortIdentifier),
      selectionTable("selection_" + shortIdentifier), library_(library),
      shared_(std::make_shared<const Shared>(Shared{
          playlist,
          playlistEntryTable,
          selectionTable,
          {
              {selectAllPlaylistEntriesSQLKey,
               "SELECT playlist_entry_id FROM " + playlistEntryTable + " ORDER BY rowid;"},
              {selectAllTracksSQLKey, "SELECT track_id FROM " + playlistEntryTable +
                                          " JOIN playlist_entry ON playlist_entry_id = playlist_entry.id ORDER BY " +
                                          playlistEntryTable + ".rowid;"},
              {selectPlaylistEntryRangeSQLKey,
               "SELECT playlist_entry_id FROM " + playlistEntryTable + " WHERE rowid > ?1 ORDER BY rowid LIMIT ?2;"},
              {insertPlaylistEntriesInSelectionSQLKey,
               "INSERT OR IGNORE INTO " + selectionTable + " (playlist_entry_id) SELECT value FROM carray(?1);"},
              {findSelectedPlaylistEntriesSQLKey, "SELECT playlist_entry_id FROM " + selectionTable + ";"},
              {deleteSelectionSQLKey, "DELETE FROM " + selectionTable + ";"},
          },
      })) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    collectionChangesObservation_ = center.addObserver(
        LXLibraryProcessCollectionChanges(), library.get(),
        [this](const foundation::Notification &notification) { processCollectionChanges(notification); });
    filterChangeObservation_ =
        center.addObserver(LXLibraryProcessFilterChange(), library.get(),
                           [this](const foundation::Notification &notification) { processFilterChange(notification); });

    // Queued before the preparation below because those statements name the entry table, and
    // SQLite cannot prepare a statement on a table that does not exist yet.
    enqueueRebuild(*library);
    library->databaseQueue()->asyncTransaction(
        Database::TransactionType::deferred, library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [shared = shared_](Database &db) {
            shared->prepareStatements(db);
            return Database::TransactionCompletion::commit;
        },
        [](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure()) {
                log().error("Error preparing playlist library statements: %{public}@", result.error());
            }
        });
}

// CREATE TABLE AS inserts rows in ORDER BY position, id order, so rowids run 1, 2, 3 in playlist
// order, with ties on position ordered by id; the join with filtered_collection drops entries
// whose track the filter excludes.
Database::TransactionCompletion LXSinglePlaylistLibrary::Shared::rebuild(Database &db) const {
    try {
        db.execute("DROP TABLE IF EXISTS " + playlistEntryTable + ";");
        const std::shared_ptr<Statement> create =
            db.prepare("CREATE TABLE " + playlistEntryTable +
                       " AS\n  SELECT id playlist_entry_id\n    FROM playlist_entry\n    JOIN filtered_collection\n"
                       "\t  ON playlist_entry.track_id = filtered_collection.track_id\n   WHERE playlist_id = ?1\n"
                       "ORDER BY position, id;");
        create->bind(playlist, 1);
        create->execute();
        db.execute("DROP INDEX IF EXISTS " + playlistEntryTable + "_playlist_entry_index;");
        db.execute("CREATE INDEX " + playlistEntryTable + "_playlist_entry_index ON " + playlistEntryTable +
                   " (playlist_entry_id);");
        return Database::TransactionCompletion::commit;
    } catch (...) {
        // Returning rollback instead of throwing also undoes the DROP, so the previous table and
        // index stay, and enqueueRebuild then skips the preparation.
        log().error("Error retrieving playlist entries for playlist %d: %{public}@", playlist,
                    std::current_exception());
        return Database::TransactionCompletion::rollback;
    }
}

// The selection table comes first because the insert, find and delete statements name it; keys
// already prepared are skipped, so repeating this after each rebuild prepares only what an earlier
// failure left out.
void LXSinglePlaylistLibrary::Shared::prepareStatements(Database &db) const {
    db.execute("CREATE TABLE IF NOT EXISTS " + selectionTable + " (playlist_entry_id INTEGER NOT NULL);");
    for (const auto &[key, sql] : statements) {
        if (!db.preparedStatement(key)) {
            db.prepareStatement(sql, key);
        }
    }
}

// A successful rebuild also prepares the statements that a failed first build left unprepared.
void LXSinglePlaylistLibrary::enqueueRebuild(LXLibrary &library) const {
    // Two transactions: the rebuild reports rollback as a value, not an exception, and a
    // preparation failure after a committed rebuild is only logged, so neither undoes the other.
    library.databaseQueue()->async(
        library.dispatchGroup(), dispatch::DispatchQoS::default_,
        [shared = shared_](Database &db) {
            const Database::TransactionCompletion completion =
                db.transaction(Database::TransactionType::deferred, [&](Database &db) { return shared->rebuild(db); });
            if (completion != Database::TransactionCompletion::commit) {
                return;
            }
            try {
                db.transaction(Database::TransactionType::deferred, [&](Database &db) {
                    shared->prepareStatements(db);
                    return Database::TransactionCompletion::commit;
                });
            } catch (...) {
                log().error("Error preparing playlist library statements: %{public}@", std::current_exception());
            }
        },
        [shared = shared_](const foundation::Result<void> &result) {
            // The work handles both the rebuild's and the preparation's failures itself, so this
            // sees only errors the transaction call throws.
            if (result.isFailure()) {
                log().error("Error retrieving playlist entries for playlist %d: %{public}@", shared->playlist,
                            result.error());
            }
        });
}

// An empty answer does not tell an empty playlist from a failure.
std::vector<std::int64_t> LXSinglePlaylistLibrary::playlistEntries(Database &db) const {
    try {
        return readIDs(db, selectAllPlaylistEntriesSQLKey);
    } catch (...) {
        log().error("Error retrieving playlist entries for playlist %d: %{public}@", playlist,
                    std::current_exception());
        return {};
    }
}

std::vector<std::int64_t> LXSinglePlaylistLibrary::tracks(Database &db) const {
    try {
        return readIDs(db, selectAllTracksSQLKey);
    } catch (...) {
        log().error("Error retrieving tracks for playlist %d: %{public}@", playlist, std::current_exception());
        return {};
    }
}

// A run (first, length) selects rowid > first LIMIT length, rows first to first + length − 1:
// indexes {2, 3, 4, 9} give runs (2, 3) and (9, 1), reading rowids 3 to 5 and 10.
std::vector<std::int64_t> LXSinglePlaylistLibrary::playlistEntries(const std::set<std::int64_t> &indexes,
                                                                   Database &db) const {
    std::vector<std::int64_t> entries;
    try {
        for (const auto &[first, length] : LXIndexRuns(indexes)) {
            db.withPreparedStatement(selectPlaylistEntryRangeSQLKey, [&](Statement &statement) {
                statement.bind(first, 1).bind(length, 2);
                statement.results(
                    [&](const vantordb::Row &row) { entries.push_back(row.value<std::int64_t>(std::int64_t{0})); });
            });
        }
    } catch (...) {
        log().error("Error retrieving playlist entries at %{public}@: %{public}@", LXIndexSetDescription(indexes),
                    std::current_exception());
        return {};
    }
    return entries;
}

void LXSinglePlaylistLibrary::selectedPlaylistEntries(std::vector<std::int64_t> &entries, Database &db) const {
    // A failed write rolled back, so the table still holds an earlier selection than the one last
    // asked for.
    if (shared_->selectionIsStale) {
        log().error("Error retrieving selected playlist entries: the selection is stale");
        return;
    }
    try {
        db.withPreparedStatement(findSelectedPlaylistEntriesSQLKey, [&](Statement &statement) {
            statement.results(
                [&](const vantordb::Row &row) { entries.push_back(row.value<std::int64_t>(std::int64_t{0})); });
        });
    } catch (...) {
        log().error("Error retrieving selected playlist entries: %{public}@", std::current_exception());
    }
}

// Committing the insertion after a failed emptying would leave the earlier choice selected as well.
void LXSinglePlaylistLibrary::selectPlaylistEntries(std::vector<std::int64_t> entries) {
    // The entries move into the work because it runs later on the queue; carray binds the whole
    // list as ?1 for one INSERT … SELECT, and replaces is true so success clears the stale mark.
    enqueueSelectionWrite(
        [clear = deleteSelectionSQLKey, insert = insertPlaylistEntriesInSelectionSQLKey,
         entries = std::move(entries)](Database &db) {
            runLogging(db, clear, "Error deleting selection: %{public}@");
            runLogging(db, insert, "Error inserting playlist entry selection: %{public}@",
                       [&](Statement &statement) { statement.bindArray(entries, 1); });
        },
        "Error selecting playlist entries: %{public}@", true);
}

void LXSinglePlaylistLibrary::clearSelection() {
    // replaces is false: a successful clear leaves an earlier stale mark in place, and only a
    // successful selectPlaylistEntries lifts it.
    enqueueSelectionWrite(
        [clear = deleteSelectionSQLKey](Database &db) {
            db.withPreparedStatement(clear, [](Statement &statement) { statement.execute(); });
        },
        "Error deleting selection: %{public}@", false);
}

void LXSinglePlaylistLibrary::enqueueSelectionWrite(std::function<void(Database &)> write, const char *failureMessage,
                                                    bool replaces) const {
    // Once the library is gone nothing is queued or logged, and the stale flag stays as it was.
    const std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        return;
    }
    library->databaseQueue()->asyncTransaction(
        Database::TransactionType::deferred, library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [write = std::move(write)](Database &db) {
            write(db);
            return Database::TransactionCompletion::commit;
        },
        [shared = shared_, failureMessage,
         replaces](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure()) {
                log().error(failureMessage, result.error());
                shared->selectionIsStale = true;
            } else if (replaces) {
                shared->selectionIsStale = false;
            }
        });
}

// The entries are listed through filtered_collection, which a change of the tracks rebuilds.
void LXSinglePlaylistLibrary::processCollectionChanges(const foundation::Notification &notification) {
    // Changes to tables other than playlist_entry and track leave the entry table as it is.
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (changeInfo && (changeInfo->contains("playlist_entry") || changeInfo->contains("track"))) {
        enqueueRebuild(*notification.objectAs<LXLibrary>());
    }
}

void LXSinglePlaylistLibrary::processFilterChange(const foundation::Notification &notification) {
    // Every filter change rebuilds, since filtered_collection decides which entries the table
    // holds.
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}
