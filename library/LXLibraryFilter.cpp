#include "library/LXLibrary.h"

#include "library/LXLibraryNotifications.h"

#include "platform/foundation/StringEquivalence.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include <mutex>
#include <utility>

using vantordb::Database;

namespace {

constexpr std::string_view searchingEnableFTS5SyntaxKey = "LXSearchingEnableFTS5Syntax";

bool sameFilter(const std::optional<std::string> &lhs, const std::optional<std::string> &rhs) {
    if (!lhs || !rhs) {
        return !lhs && !rhs;
    }
    return foundation::canonicallyEquivalent(*lhs, *rhs);
}

} // namespace

std::optional<std::string> LXLibrary::filter() const {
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
    if (changed) {
        announce(LXLibraryProcessFilterChange(), LXLibraryFilterChanged());
    }
}

void LXLibrary::searchFilterChanged(const foundation::Notification &notification) {
    std::optional<std::string> searchString;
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

Database::TransactionCompletion LXLibrary::rebuildFilteredCollection(Database &db,
                                                                     const std::optional<std::string> &filter) {
    try {
        db.execute("DROP TABLE IF EXISTS filtered_collection;");
        std::string sql =
            "CREATE TABLE filtered_collection AS SELECT id track_id, album_id, apparent_artist_id artist_id FROM track";
        if (filter) {
            sql += " WHERE id IN (SELECT track_fts.rowid FROM track_fts WHERE track_fts MATCH ?1)";
        }
        sql += ";";
        const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
        if (filter) {
            const bool fts5Syntax =
                foundation::UserDefaults::standardUserDefaults().boolForKey(searchingEnableFTS5SyntaxKey);
            statement->bind(ftsMatchText(*filter, fts5Syntax), 1);
        }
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
