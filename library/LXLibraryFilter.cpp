/*
 * Keeps the library's search filter and rebuilds filtered_collection, the ids of the tracks that
 * pass it together with their album and artist ids. A new filter is stored only when it differs by
 * canonical equivalence; it then queues a full rebuild and a pruning of the selection, and
 * afterwards posts the two-phase filter-change notification. A collection change queues a partial
 * update for the changed tracks instead. Each job is a deferred transaction on the library's queue
 * that takes a copy of the filter made at queue time, so a later filter is handled by a later job.
 * A filter becomes FTS5 MATCH text, either verbatim or as a quoted prefix phrase.
 */
#include "library/LXLibrary.h"

#include "library/LXLibraryNotifications.h"

#include "platform/foundation/StringEquivalence.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include <mutex>
#include <utility>

using vantordb::Database;

namespace {

// User default; when true, the filter is passed to MATCH as raw FTS5 syntax.
constexpr std::string_view searchingEnableFTS5SyntaxKey = "LXSearchingEnableFTS5Syntax";

// Two absent filters match, and an absent one never matches a present one, even "". Present
// strings compare by canonical equivalence, so a composed and a decomposed accent count as the
// same filter and cause no rebuild.
bool sameFilter(const std::optional<std::string> &lhs, const std::optional<std::string> &rhs) {
    if (!lhs || !rhs) {
        return !lhs && !rhs;
    }
    return foundation::canonicallyEquivalent(*lhs, *rhs);
}

} // namespace

std::optional<std::string> LXLibrary::filter() const {
    // Returns a copy taken under lock_.
    std::lock_guard guard(lock_);
    return filter_;
}

void LXLibrary::setFilter(std::optional<std::string> filter) {
    const auto differs = [](const std::optional<std::string> &stored, const std::optional<std::string> &proposed) {
        return !sameFilter(stored, proposed);
    };
    // The rebuild and the pruning are only queued here, so holding the lock meanwhile costs little.
    const bool changed = storeIfNew(filter_, filter, differs, [&] {
        enqueueFilteredCollectionRebuildLocked();
        databaseQueue_->asyncTransaction(
            Database::TransactionType::deferred, dispatchGroup_, dispatch::DispatchQoS::default_,
            [](Database &db) {
                // Removes selected tracks that the new filter hides, so a track can no longer be
                // selected while hidden.
                db.prepare("DELETE FROM selection WHERE track_id NOT IN (SELECT track_id FROM filtered_collection);")
                    ->execute();
                return Database::TransactionCompletion::commit;
            },
            [](const foundation::Result<Database::TransactionCompletion> &result) {
                if (result.isFailure()) {
                    oslog::Logger::defaultLog().error("Error filtering selection: %{public}@", result.error());
                }
            });
    });
    // Only a stored change is announced; typing the same filter again posts nothing.
    if (changed) {
        announce(LXLibraryProcessFilterChange(), LXLibraryFilterChanged());
    }
}

void LXLibrary::searchFilterChanged(const foundation::Notification &notification) {
    std::optional<std::string> searchString;
    // A missing user info, a missing key or a non-string value all leave searchString empty, which
    // clears the filter.
    if (notification.userInfo) {
        if (const auto found = notification.userInfo->find("searchString"); found != notification.userInfo->end()) {
            if (const std::string *text = found->second.asString()) {
                searchString = *text;
            }
        }
    }
    setFilter(std::move(searchString));
}

void LXLibrary::enqueueFilteredCollectionRebuildLocked() {
    databaseQueue_->asyncTransaction(
        Database::TransactionType::deferred, dispatchGroup_, dispatch::DispatchQoS::default_,
        [filter = filter_](Database &db) { return rebuildFilteredCollection(db, filter); },
        [](const foundation::Result<Database::TransactionCompletion> &) {});
}

void LXLibrary::enqueueFilteredCollectionUpdateLocked(std::vector<std::int64_t> tracks) {
    databaseQueue_->asyncTransaction(
        Database::TransactionType::deferred, dispatchGroup_, dispatch::DispatchQoS::default_,
        [filter = filter_, tracks = std::move(tracks)](Database &db) {
            return updateFilteredCollection(db, filter, tracks);
        },
        [](const foundation::Result<Database::TransactionCompletion> &) {});
}

// Without FTS5 syntax the filter becomes one phrase: each quote is doubled so it stays inside the
// phrase, and the trailing * makes the last token a prefix. For example a"b becomes "a""b"*, and
// "" becomes ""*.
std::string LXLibrary::ftsMatchText(const std::string &filter, bool fts5Syntax) {
    if (fts5Syntax) {
        return filter;
    }
    std::string phrase = "\"";
    for (char c : filter) {
        phrase += c;
        if (c == '"') {
            phrase += '"';
        }
    }
    phrase += "\"*";
    return phrase;
}

namespace {

// The filter's condition on track.id, with the match text as ?1; empty without a filter.
std::string filterCondition(const std::optional<std::string> &filter) {
    // ?1 is bound by bindFilter only when a filter exists, matching this text being present.
    return filter ? "id IN (SELECT track_fts.rowid FROM track_fts WHERE track_fts MATCH ?1)" : "";
}

void bindFilter(vantordb::Statement &statement, const std::optional<std::string> &filter) {
    if (filter) {
        // The default is read at every bind, so switching it applies from the next rebuild or
        // update.
        const bool fts5Syntax =
            foundation::UserDefaults::standardUserDefaults().boolForKey(searchingEnableFTS5SyntaxKey);
        statement.bind(LXLibrary::ftsMatchText(*filter, fts5Syntax), 1);
    }
}

} // namespace

// The columns' declared types are those that CREATE TABLE ... AS SELECT gave them.
Database::TransactionCompletion LXLibrary::rebuildFilteredCollection(Database &db,
                                                                     const std::optional<std::string> &filter) {
    try {
        // The table is dropped and recreated, so each rebuild starts empty, even from a missing
        // table or one of another shape.
        db.execute("DROP TABLE IF EXISTS filtered_collection;");
        db.execute("CREATE TABLE filtered_collection (track_id INT, album_id INT, artist_id INT);");
        // rowid is set to the track id, which lets updateFilteredCollection delete a track's row
        // by rowid.
        std::string sql = "INSERT INTO filtered_collection (rowid, track_id, album_id, artist_id)\n"
                          "SELECT id, id, album_id, apparent_artist_id FROM track";
        if (filter) {
            sql += " WHERE " + filterCondition(filter);
        }
        sql += ";";
        const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
        bindFilter(*statement, filter);
        statement->execute();
        db.execute("DROP INDEX IF EXISTS filtered_collection_track_index;");
        db.execute("CREATE INDEX filtered_collection_track_index ON filtered_collection (track_id);");
        db.execute("DROP INDEX IF EXISTS filtered_collection_album_index;");
        db.execute("CREATE INDEX filtered_collection_album_index ON filtered_collection (album_id);");
        db.execute("DROP INDEX IF EXISTS filtered_collection_artist_index;");
        db.execute("CREATE INDEX filtered_collection_artist_index ON filtered_collection (artist_id);");
        return Database::TransactionCompletion::commit;
    } catch (...) {
        oslog::Logger::defaultLog().error("Error creating filtered collection table: %{public}@",
                                          std::current_exception());
        return Database::TransactionCompletion::rollback;
    }
}

Database::TransactionCompletion LXLibrary::updateFilteredCollection(Database &db,
                                                                    const std::optional<std::string> &filter,
                                                                    const std::vector<std::int64_t> &tracks) {
    try {
        // The savepoint undoes the delete and the insert together, so the fallback rebuild below
        // starts from the table as it was, in the same transaction.
        db.savepoint([&](Database &db) {
            // Every changed id is deleted first, which covers tracks removed from track and tracks
            // that no longer match; the insert puts back those that still pass. With tracks {5, 9}
            // and track 9 deleted, both rows go and only 5 returns, and only if it still matches.
            const std::shared_ptr<vantordb::Statement> remove =
                db.prepare("DELETE FROM filtered_collection WHERE rowid IN carray(?1);");
            remove->bindArray(tracks, 1);
            remove->execute();
            std::string sql = "INSERT INTO filtered_collection (rowid, track_id, album_id, artist_id)\n"
                              "SELECT id, id, album_id, apparent_artist_id FROM track WHERE id IN carray(?2)";
            if (filter) {
                sql += " AND " + filterCondition(filter);
            }
            sql += ";";
            const std::shared_ptr<vantordb::Statement> insert = db.prepare(sql);
            bindFilter(*insert, filter);
            // The ids use ?2 so they never collide with the filter's ?1; without a filter only ?2
            // appears in the statement.
            insert->bindArray(tracks, 2);
            insert->execute();
            return Database::SavepointCompletion::release;
        });
        return Database::TransactionCompletion::commit;
    } catch (...) {
        // A table that a failed rebuild left missing, or of another shape: made whole again.
        return rebuildFilteredCollection(db, filter);
    }
}
