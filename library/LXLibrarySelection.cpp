/*
 * Reads and writes the library's selection tables and hands the selected tracks to work on the
 * collection. Reads run synchronously on the library's queue; writes are queued as deferred
 * transactions through enqueueSelectionWrite, whose completion marks the shared SelectionState
 * stale after any failure and fresh again after a successful replacement. Deleting the selected
 * tracks and performing work with them first check that flag on the library's queue, behind the
 * writes queued earlier, then read the ids and pass them to the collection's own queue. The
 * selection is cleared only after the collection's deletion has run.
 */
#include "library/LXLibrary.h"

#include "platform/log/Logger.h"

#include <utility>

using vantordb::Database;
using vantordb::Statement;

namespace {

// Appends the first column of every row; an error is logged and what was read before it is kept.
std::vector<std::int64_t> readIDs(Database &db, const foundation::UUID &key, const char *failureMessage) {
    // On an error the ids read so far are returned, after the error is logged.
    std::vector<std::int64_t> ids;
    try {
        db.withPreparedStatement(key, [&](Statement &statement) {
            statement.results(
                [&](const vantordb::Row &row) { ids.push_back(row.value<std::int64_t>(std::int64_t{0})); });
        });
    } catch (...) {
        oslog::Logger::defaultLog().error(failureMessage, std::current_exception());
    }
    return ids;
}

// The selected tracks, or the error: never a part of them.
std::vector<std::int64_t> readAllSelectedTracks(Database &db, const foundation::UUID &findSelectedTracksKey) {
    // column<> reads the whole column in one call, and an exception propagates, so a caller never
    // sees a partial list.
    return db.withPreparedStatement(findSelectedTracksKey,
                                    [](Statement &statement) { return statement.column<std::int64_t>(0); });
}

// Runs the cached statement with the ids bound to ?1; a failure is logged with the message and rethrown.
void runWithIDs(Database &db, const foundation::UUID &key, const std::vector<std::int64_t> &ids,
                const char *failureMessage) {
    // The error is logged here with the specific message and rethrown, so the enclosing
    // transaction fails and its completion marks the selection stale.
    try {
        db.withPreparedStatement(key, [&](Statement &statement) {
            statement.bindArray(ids, 1);
            statement.execute();
        });
    } catch (...) {
        oslog::Logger::defaultLog().error(failureMessage, std::current_exception());
        throw;
    }
}

void runStatement(Database &db, const foundation::UUID &key, const char *failureMessage) {
    try {
        db.withPreparedStatement(key, [](Statement &statement) { statement.execute(); });
    } catch (...) {
        oslog::Logger::defaultLog().error(failureMessage, std::current_exception());
        throw;
    }
}

// Joins the ids with commas and no spaces: {3, 17, 42} gives "3,17,42"; an empty list gives "".
std::string decimalList(const std::vector<std::int64_t> &ids) {
    std::string text;
    for (std::int64_t id : ids) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(id);
    }
    return text;
}

} // namespace

std::vector<std::int64_t> LXLibrary::selectedTracks() {
    // The read runs on the library's queue, so it sees the writes queued before it.
    return databaseQueue_->sync([&](Database &db) {
        return readIDs(db, findSelectedTracksSQLKey, "Error retrieving selected tracks: %{public}@");
    });
}

std::vector<std::int64_t> LXLibrary::selectedAlbums() {
    return databaseQueue_->sync([&](Database &db) {
        return readIDs(db, findSelectedAlbumsSQLKey, "Error retrieving selected albums: %{public}@");
    });
}

std::vector<std::int64_t> LXLibrary::selectedArtists() {
    return databaseQueue_->sync([&](Database &db) {
        return readIDs(db, findSelectedArtistsSQLKey, "Error retrieving selected artists: %{public}@");
    });
}

// A replacement is whole or nothing: committing an insert after a failed emptying would leave the user's
// earlier choice selected as well.
void LXLibrary::selectTracks(std::vector<std::int64_t> tracks, bool emptyFirst) {
    // The keys and ids are captured by value because the write runs later on the library's queue.
    enqueueSelectionWrite(
        [emptyFirst, clear = deleteSelectionSQLKey, insert = insertTracksInSelectionSQLKey,
         tracks = std::move(tracks)](Database &db) {
            if (emptyFirst) {
                runStatement(db, clear, "Error deleting selection: %{public}@");
            }
            // emptyFirst is also passed as the replacement flag, so only a successful
            // emptying-and-insert clears the stale mark.
            runWithIDs(db, insert, tracks, "Error inserting track selection: %{public}@");
        },
        "Error selecting tracks: %{public}@", emptyFirst);
}

void LXLibrary::selectTracksForPlaylistEntries(std::vector<std::int64_t> entries, bool emptyFirst) {
    enqueueSelectionWrite(
        [emptyFirst, clear = deleteSelectionSQLKey, insert = insertTracksForPlaylistEntriesInSelectionSQLKey,
         entries = std::move(entries)](Database &db) {
            if (emptyFirst) {
                runStatement(db, clear, "Error deleting selection: %{public}@");
            }
            // The ids bound here are playlist entry ids; the cached statement maps them to their
            // tracks.
            runWithIDs(db, insert, entries, "Error inserting playlist entry track selection: %{public}@");
        },
        "Error selecting tracks for playlist entries: %{public}@", emptyFirst);
}

void LXLibrary::deselectTracks(std::vector<std::int64_t> tracks) {
    enqueueSelectionWrite(
        [key = deleteTracksFromSelectionSQLKey, tracks = std::move(tracks)](Database &db) {
            // No log-and-rethrow wrapper: an error reaches the completion, which logs the outer
            // message.
            db.withPreparedStatement(key, [&](Statement &statement) {
                statement.bindArray(tracks, 1);
                statement.execute();
            });
        },
        "Error deselecting tracks: %{public}@", false);
}

void LXLibrary::deselectTracksForAlbums(std::vector<std::int64_t> albums) {
    enqueueSelectionWrite(
        [key = deleteTracksForAlbumsFromSelectionSQLKey, albums = std::move(albums)](Database &db) {
            db.withPreparedStatement(key, [&](Statement &statement) {
                statement.bindArray(albums, 1);
                statement.execute();
            });
        },
        "Error deselecting tracks for albums: %{public}@", false);
}

void LXLibrary::deselectTracksForArtists(std::vector<std::int64_t> artists) {
    enqueueSelectionWrite(
        [key = deleteTracksForArtistsFromSelectionSQLKey, artists = std::move(artists)](Database &db) {
            db.withPreparedStatement(key, [&](Statement &statement) {
                statement.bindArray(artists, 1);
                statement.execute();
            });
        },
        "Error deselecting tracks for artists: %{public}@", false);
}

void LXLibrary::clearSelection() {
    enqueueSelectionWrite(
        [key = deleteSelectionSQLKey](Database &db) {
            // Passes false, so a successful clear leaves the stale mark as it was.
            db.withPreparedStatement(key, [](Statement &statement) { statement.execute(); });
        },
        "Error deleting selection: %{public}@", false);
}

// Takes the queue, group and state explicitly so it can be called where the library itself is not
// captured, as in deleteSelectedTracks' collection completion.
void LXLibrary::enqueueSelectionWrite(vantordb::DatabaseQueue &queue,
                                      const std::shared_ptr<dispatch::DispatchGroup> &group,
                                      const std::shared_ptr<SelectionState> &state,
                                      std::function<void(Database &)> write, const char *failureMessage,
                                      bool replaces) {
    queue.asyncTransaction(
        Database::TransactionType::deferred, group, dispatch::DispatchQoS::default_,
        [write = std::move(write)](Database &db) {
            // Errors thrown by write are not caught here; they end the transaction body, and the
            // completion receives the failure.
            write(db);
            return Database::TransactionCompletion::commit;
        },
        [state, failureMessage, replaces](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error(failureMessage, result.error());
                // Any failed write marks the selection stale: afterwards the stored rows may
                // differ from what the user chose.
                state->stale = true;
            } else if (replaces) {
                // Only a successful replacement rewrites the whole selection, so only it can make
                // a stale selection fresh again; an incremental write on top of a stale selection
                // cannot.
                state->stale = false;
            }
        });
}

// Queued on the same queue and group as the writes, so submit runs after every write queued before
// it.
void LXLibrary::submitAfterSelectionWrites(std::function<void()> submit) {
    databaseQueue_->async(
        dispatchGroup_, dispatch::DispatchQoS::default_, [submit = std::move(submit)](Database &) { submit(); },
        [](const foundation::Result<void> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error submitting after the selection writes: %{public}@",
                                                  result.error());
            }
        });
}

// The ids are read on the library's queue, behind every selection write queued before, and deleted by
// value: the collection never reads a selection that a queued write is about to replace.
void LXLibrary::deleteSelectedTracks() {
    databaseQueue_->async(
        dispatchGroup_, dispatch::DispatchQoS::default_,
        [state = selectionState_, key = findSelectedTracksSQLKey, clear = deleteSelectionSQLKey,
         collection = collection_, group = dispatchGroup_,
         weakQueue = std::weak_ptr<vantordb::DatabaseQueue>(databaseQueue_)](Database &db) {
            // A stale selection deletes nothing rather than deleting a set the user never chose.
            if (state->stale) {
                oslog::Logger::defaultLog().error("Error deleting selected tracks: the selection is stale");
                return;
            }
            // A failed read throws out of this job; the completion below logs it, and no deletion
            // is queued.
            std::vector<std::int64_t> tracks = readAllSelectedTracks(db, key);
            // The deletion runs on the collection's queue; its completion then queues the clearing
            // of the selection back on the library's queue.
            collection->performAsynchronousTransaction(
                group,
                [tracks = std::move(tracks)](Database &collectionDB) {
                    return LXCollection::deleteTracks(tracks, collectionDB);
                },
                [weakQueue, group, state, clear](const LXCollection::TransactionResult &) {
                    if (const std::shared_ptr<vantordb::DatabaseQueue> queue = weakQueue.lock()) {
                        enqueueSelectionWrite(
                            *queue, group, state,
                            [clear](Database &libraryDB) {
                                libraryDB.withPreparedStatement(clear,
                                                                [](Statement &statement) { statement.execute(); });
                            },
                            "Error deleting selection: %{public}@", false);
                    }
                });
        },
        [](const foundation::Result<void> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error retrieving selected tracks: %{public}@", result.error());
            }
        });
}

void LXLibrary::performWithSelectedTracks(CollectionWork work) {
    databaseQueue_->async(
        dispatchGroup_, dispatch::DispatchQoS::default_,
        [state = selectionState_, key = findSelectedTracksSQLKey, collection = collection_,
         work = std::move(work)](Database &db) {
            // The caller waits for its completion, so every path ends in one call of it.
            const auto complete = [&](std::exception_ptr error) {
                collection->databaseQueue()->async(
                    nullptr, dispatch::DispatchQoS::default_, [work, error](Database &) { work.complete(error); },
                    [](const foundation::Result<void> &) {});
            };
            if (state->stale) {
                oslog::Logger::defaultLog().error("Error reading selected tracks: the selection is stale");
                // A stale selection completes with no error and never calls perform.
                complete(nullptr);
                return;
            }
            std::string trackIDs;
            try {
                // perform receives the ids as comma-separated text, for example "3,17,42".
                trackIDs = decimalList(readAllSelectedTracks(db, key));
            } catch (...) {
                oslog::Logger::defaultLog().error("Error retrieving selected tracks: %{public}@",
                                                  std::current_exception());
                complete(std::current_exception());
                return;
            }
            collection->databaseQueue()->async(
                nullptr, dispatch::DispatchQoS::default_,
                [trackIDs, work](Database &collectionDB) { work.perform(trackIDs, collectionDB); },
                [](const foundation::Result<void> &) {});
        },
        [](const foundation::Result<void> &) {});
}
