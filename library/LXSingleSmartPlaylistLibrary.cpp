/*
 * Keeps one smart playlist's tracks, as the library's filter leaves them and sorted by the
 * library's smart-playlist sort order, in a working table that the library's database queue
 * rebuilds whenever the collection, the filter or that sort order changes. Queued work holds only
 * the immutable Shared block, never this object. Reads use the caller's Database, select rowid
 * ranges of the table and answer empty lists on failure. updateAsync re-evaluates the playlist's
 * entries in a collection transaction and leaves the rebuild to the change notification that
 * follows.
 */
#include "library/LXSingleSmartPlaylistLibrary.h"

#include "library/LXIndexSet.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSmartPlaylist.h"
#include "library/LXSortedIDTable.h"

#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <exception>

using vantordb::Database;
using vantordb::Statement;

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

const char *const rebuildFailure = "Error retrieving tracks for smart playlist %d: %{public}@";
const char *const preparationFailure = "Error preparing smart playlist library statements: %{public}@";

} // namespace

// The table name depends only on smartPlaylist, with no identifier of the instance in it.
LXSingleSmartPlaylistLibrary::LXSingleSmartPlaylistLibrary(std::shared_ptr<LXLibrary> library,
                                                           std::int64_t smartPlaylist)
    : identifier(), library(std::move(library)), smartPlaylist(smartPlaylist),
      tableName("smart_playlist_" + std::to_string(smartPlaylist) + "_sorted_track"),
      shared_(std::make_shared<const Shared>(Shared{
          smartPlaylist,
          tableName,
          {
              {selectAllTracksSQLKey, "SELECT track_id FROM " + tableName + " ORDER BY rowid;"},
              {selectTrackRangeSQLKey,
               "SELECT track_id FROM " + tableName + " WHERE rowid > ?1 ORDER BY rowid LIMIT ?2;"},
          },
      })) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // The parameter library has been moved into the member, so the body goes through
    // this->library; the bare name is the empty, moved-from parameter.
    const void *const object = this->library.get();
    collectionChangesObservation_ = center.addObserver(
        LXLibraryProcessCollectionChanges(), object,
        [this](const foundation::Notification &notification) { processCollectionChanges(notification); });
    filterChangeObservation_ =
        center.addObserver(LXLibraryProcessFilterChange(), object,
                           [this](const foundation::Notification &notification) { processFilterChange(notification); });
    sortOrderChangeObservation_ = center.addObserver(
        LXLibraryProcessSmartPlaylistTrackSortOrderChange(), object,
        [this](const foundation::Notification &notification) { processTrackSortOrderChange(notification); });

    // Queued before the preparation, whose statements name the table, so that the table can exist
    // when they are prepared.
    scheduleRebuild();
    this->library->databaseQueue()->asyncTransaction(
        Database::TransactionType::deferred, this->library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [shared = shared_](Database &db) {
            shared->prepareStatements(db);
            return Database::TransactionCompletion::commit;
        },
        [](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure()) {
                log().error(preparationFailure, result.error());
            }
        });
}

// rowid k + 1 holds the track at sorted position k; track is joined so the appended ORDER BY
// clause can refer to its columns, and a failure rolls back, keeping the previous table.
Database::TransactionCompletion
LXSingleSmartPlaylistLibrary::Shared::rebuildTable(Database &db, const LXTrackSortOrder &sortOrder) const {
    try {
        db.execute("DROP TABLE IF EXISTS " + tableName + ";");
        const std::shared_ptr<Statement> create =
            db.prepare("CREATE TABLE " + tableName +
                       " AS\n  SELECT smart_playlist_entry.track_id\n    FROM smart_playlist_entry\n"
                       "    JOIN filtered_collection\n      ON smart_playlist_entry.track_id = "
                       "filtered_collection.track_id\n    JOIN track\n      ON filtered_collection.track_id = "
                       "track.id\n   WHERE smart_playlist_id = ?1\n" +
                       sortOrder.orderByClause() + ";");
        create->bind(smartPlaylist, 1);
        create->execute();
        db.execute("DROP INDEX IF EXISTS " + tableName + "_track_index;");
        db.execute("CREATE INDEX " + tableName + "_track_index ON " + tableName + " (track_id);");
        return Database::TransactionCompletion::commit;
    } catch (...) {
        log().error(rebuildFailure, smartPlaylist, std::current_exception());
        return Database::TransactionCompletion::rollback;
    }
}

void LXSingleSmartPlaylistLibrary::Shared::prepareStatements(Database &db) const {
    for (const auto &[key, sql] : statements) {
        if (!db.preparedStatement(key)) {
            db.prepareStatement(sql, key);
        }
    }
}

// A successful rebuild also prepares the statements that a failed first build left unprepared.
void LXSingleSmartPlaylistLibrary::scheduleRebuild() const {
    // Read now and captured by value, so the queued rebuild uses the order current when it was
    // scheduled; a later change schedules another rebuild.
    const LXTrackSortOrder sortOrder = library->smartPlaylistTrackSortOrder();
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [shared = shared_, sortOrder](Database &db) {
            const Database::TransactionCompletion completion = db.transaction(
                Database::TransactionType::deferred, [&](Database &db) { return shared->rebuildTable(db, sortOrder); });
            // A rolled-back rebuild skips preparation: after a failed first build the table the
            // statements name does not exist.
            if (completion != Database::TransactionCompletion::commit) {
                return;
            }
            try {
                db.transaction(Database::TransactionType::deferred, [&](Database &db) {
                    shared->prepareStatements(db);
                    return Database::TransactionCompletion::commit;
                });
            } catch (...) {
                log().error(preparationFailure, std::current_exception());
            }
        },
        [shared = shared_](const foundation::Result<void> &result) {
            if (result.isFailure()) {
                log().error(rebuildFailure, shared->smartPlaylist, result.error());
            }
        });
}

std::vector<std::int64_t> LXSingleSmartPlaylistLibrary::tracks(Database &db) const {
    try {
        return db.withPreparedStatement(selectAllTracksSQLKey,
                                        [](Statement &statement) { return statement.column<std::int64_t>(0); });
    } catch (...) {
        log().error("Error retrieving smart playlist tracks: %{public}@", std::current_exception());
        return {};
    }
}

// Same range reads as by position: positions {0, 1, 5} give runs (0, 2) and (5, 1), reading rowids
// 1 to 2 and 6.
std::vector<std::int64_t> LXSingleSmartPlaylistLibrary::tracks(const std::set<std::int64_t> &positions,
                                                               Database &db) const {
    std::vector<std::int64_t> result;
    try {
        for (const auto &[first, length] : LXIndexRuns(positions)) {
            db.withPreparedStatement(selectTrackRangeSQLKey, [&](Statement &statement) {
                statement.bind(first, 1).bind(length, 2);
                statement.results(
                    [&](const vantordb::Row &row) { result.push_back(row.value<std::int64_t>(std::int64_t{0})); });
            });
        }
    } catch (...) {
        log().error("Error retrieving smart playlist entries at %{public}@: %{public}@",
                    LXIndexSetDescription(positions), std::current_exception());
        return {};
    }
    return result;
}

// force is passed negated as updateEntries' second argument; nothing is rebuilt here, since the
// committed update reaches processCollectionChanges as an update of a smart_playlist row.
void LXSingleSmartPlaylistLibrary::updateAsync(bool force) const {
    const std::int64_t smartPlaylist = this->smartPlaylist;
    library->collection()->performAsynchronousTransaction(
        library->dispatchGroup(),
        [smartPlaylist, force](Database &db) {
            LXSmartPlaylist::updateEntries(smartPlaylist, !force, db);
            return Database::TransactionCompletion::commit;
        },
        [](const LXCollection::TransactionResult &result) {
            if (result.isFailure()) {
                log().error("Error updating smart playlist: %{public}@", result.error());
            }
        });
}

// An evaluation announces itself as an update of its smart playlist's row, and with automatically
// updating smart playlists so does every change of the tracks; without them a track change still changes
// which entries pass the filter and how they sort, so it rebuilds the table as well.
void LXSingleSmartPlaylistLibrary::processCollectionChanges(const foundation::Notification &notification) {
    // An update of any smart playlist's row counts, not only this one's; inserts and deletes of
    // smart_playlist rows alone do not.
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (!changeInfo) {
        return;
    }
    const auto smartPlaylists = changeInfo->find("smart_playlist");
    const bool smartPlaylistUpdated = smartPlaylists != changeInfo->end() &&
                                      smartPlaylists->second.contains(Database::RowChangeType::update) &&
                                      !smartPlaylists->second.at(Database::RowChangeType::update).empty();
    if (smartPlaylistUpdated || changeInfo->contains("track")) {
        scheduleRebuild();
    }
}

void LXSingleSmartPlaylistLibrary::processFilterChange(const foundation::Notification &) {
    scheduleRebuild();
}

// The new order comes from the library inside scheduleRebuild, not from the notification.
void LXSingleSmartPlaylistLibrary::processTrackSortOrderChange(const foundation::Notification &) {
    scheduleRebuild();
}
