/*
 * Prepares the library's SQL statements under per-instance UUID keys and runs lookups and a
 * deletion through them. Four constant tables pair each key, held as a pointer to an LXLibrary
 * member, with its SQL. prepareStatements resolves the keys on the calling thread and queues one
 * deferred transaction per group on databaseQueue_, and the selection group first creates the
 * selection table there. Later calls such as trackID, playlistID and deleteFilteredTracks run
 * those statements by key through withPreparedStatement. Deleting albums or artists reads their
 * visible tracks on the library's queue, deletes them in the collection, then removes them from
 * the selection.
 */
#include "library/LXLibrary.h"

#include "platform/log/Logger.h"

#include <span>
#include <utility>

using vantordb::Database;

namespace {

// Names a statement. The key member points at the LXLibrary field holding its UUID, so the tables
// can be constexpr and still reach each instance's own keys; sql is the text prepared under that
// key.
struct CachedStatement {
    const foundation::UUID LXLibrary::*key;
    const char *sql;
};

constexpr CachedStatement cachingStatements[] = {
    {&LXLibrary::selectPlaylistForPlaylistIDSQLKey, "SELECT * FROM playlist WHERE rowid = ?1;"},
    {&LXLibrary::selectPlaylistsForPlaylistIDsSQLKey, "SELECT * FROM playlist WHERE rowid IN carray(?1);"},
    {&LXLibrary::selectSmartPlaylistForSmartPlaylistIDSQLKey, "SELECT * FROM smart_playlist WHERE rowid = ?1;"},
    {&LXLibrary::selectSmartPlaylistsForSmartPlaylistIDsSQLKey,
     "SELECT * FROM smart_playlist WHERE rowid IN carray(?1);"},
    {&LXLibrary::selectArtworkThumbnailsForAlbumIDSQLKey,
     "  SELECT DISTINCT thumbnail_data\n    FROM image\n    JOIN artwork\n      ON image.id = image_id\n"
     "    JOIN track\n      ON track_id = track.id\n   WHERE album_id = ?1\nORDER BY image.id;"},
    {&LXLibrary::selectArtworkThumbnailsForArtistIDSQLKey,
     "  SELECT DISTINCT thumbnail_data\n    FROM image\n    JOIN artwork\n      ON image.id = image_id\n"
     "    JOIN track\n      ON track_id = track.id\n   WHERE apparent_artist_id = ?1\nORDER BY image.id;"},
};

// In the albums and artists queries, row_number over carray(?1) records each id's position in the
// bound array, and the ordering starts from it. Rows therefore follow the caller's order, not id
// order: binding albums [7, 3] returns album 7's tracks before album 3's, each album by disc,
// track number, title and finally url.
constexpr CachedStatement libraryStatements[] = {
    {&LXLibrary::selectAlbumSummaryForAlbumIDSQLKey, "SELECT title, artist_name FROM album WHERE rowid = ?1;"},
    {&LXLibrary::selectAlbumSummariesForAlbumIDsSQLKey,
     "SELECT id, title, artist_name FROM album WHERE rowid IN carray(?1);"},
    {&LXLibrary::selectArtistSummaryForArtistIDSQLKey, "SELECT name FROM artist WHERE rowid = ?1;"},
    {&LXLibrary::selectArtistSummariesForArtistIDsSQLKey, "SELECT id, name FROM artist WHERE rowid IN carray(?1);"},
    {&LXLibrary::selectTrackSummaryForTrackIDSQLKey,
     "SELECT url, title, track_number, duration FROM track WHERE id = ?1;"},
    {&LXLibrary::selectTrackSummariesForTrackIDsSQLKey,
     "SELECT id, url, title, track_number, duration FROM track WHERE id IN carray(?1);"},
    {&LXLibrary::selectTracksOnAlbumsSQLKey,
     "   WITH ordered_album(album_id, row_number)\n"
     "     AS (SELECT value, row_number() OVER (ROWS UNBOUNDED PRECEDING) AS row_number\n"
     "           FROM carray(?1))\n"
     "  SELECT filtered_collection.album_id, track_id\n"
     "    FROM filtered_collection\n"
     "    JOIN track\n"
     "      ON track_id = track.id\n"
     "    JOIN ordered_album\n"
     "      ON filtered_collection.album_id = ordered_album.album_id\n"
     "ORDER BY ordered_album.row_number,\n"
     "         disc_number ASC NULLS LAST,\n"
     "         track_number ASC NULLS LAST,\n"
     "         ifnull(sort_title, title) ASC NULLS LAST,\n"
     "         url ASC;"},
    {&LXLibrary::selectAlbumsAndTracksForArtistsSQLKey,
     "   WITH ordered_artist(artist_id, row_number)\n"
     "     AS (SELECT value, row_number() OVER (ROWS UNBOUNDED PRECEDING) AS row_number\n"
     "           FROM carray(?1))\n"
     "  SELECT ordered_artist.artist_id, filtered_collection.album_id, track_id\n"
     "    FROM filtered_collection\n"
     "    JOIN track\n"
     "      ON track_id = track.id\n"
     "    JOIN ordered_artist\n"
     "      ON filtered_collection.artist_id = ordered_artist.artist_id\n"
     "ORDER BY ordered_artist.row_number,\n"
     "         ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
     "         disc_number ASC NULLS LAST,\n"
     "         track_number ASC NULLS LAST,\n"
     "         ifnull(sort_title, title) ASC NULLS LAST,\n"
     "         url ASC;"},
    {&LXLibrary::selectTrackIDForPlaylistEntryIDSQLKey, "SELECT track_id FROM playlist_entry WHERE rowid = ?1;"},
    {&LXLibrary::selectPlaylistIDForPlaylistEntryIDSQLKey, "SELECT playlist_id FROM playlist_entry WHERE rowid = ?1;"},
};

// A track's thumbnails need no join through track, unlike the album and artist queries.
constexpr CachedStatement searchStatements[] = {
    {&LXLibrary::selectArtworkThumbnailsForTrackIDSQLKey,
     "  SELECT DISTINCT thumbnail_data\n    FROM image\n    JOIN artwork\n      ON image.id = image_id\n"
     "   WHERE track_id = ?1\nORDER BY image.id;"},
};

// The inserts use INSERT OR IGNORE, so a row failing a constraint is skipped instead of aborting
// the statement. The artist insert adds its tracks ordered by artist, album, disc, track number
// and url.
constexpr CachedStatement selectionStatements[] = {
    {&LXLibrary::insertTracksInSelectionSQLKey,
     "INSERT OR IGNORE INTO selection (track_id) SELECT value FROM carray(?1);"},
    {&LXLibrary::deleteTracksFromSelectionSQLKey, "DELETE FROM selection WHERE track_id IN carray(?1);"},
    {&LXLibrary::deleteSelectionSQLKey, "DELETE FROM selection;"},
    {&LXLibrary::insertTracksForPlaylistEntriesInSelectionSQLKey,
     "INSERT OR IGNORE INTO selection (track_id) SELECT track_id FROM playlist_entry WHERE id IN carray(?1);"},
    {&LXLibrary::deleteTracksForPlaylistEntriesFromSelectionSQLKey,
     "DELETE FROM selection WHERE track_id IN (SELECT track_id FROM playlist_entry WHERE id IN carray(?1));"},
    {&LXLibrary::deleteTracksForAlbumsFromSelectionSQLKey,
     "DELETE FROM selection\n WHERE track_id IN (SELECT track_id\n                      FROM filtered_collection\n"
     "                     WHERE album_id IN carray(?1));"},
    {&LXLibrary::insertTracksForArtistsInSelectionSQLKey,
     "  INSERT OR IGNORE INTO selection (track_id)\n"
     "  SELECT track_id\n"
     "    FROM filtered_collection\n"
     "    JOIN track\n"
     "      ON track_id = track.id\n"
     "    JOIN artist\n"
     "      ON track.artist_id = artist.id\n"
     "   WHERE filtered_collection.artist_id IN carray(?1)\n"
     "ORDER BY ifnull(sort_name, iif(length(name) == 0, NULL, name)) ASC NULLS LAST,\n"
     "         ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
     "         disc_number ASC NULLS LAST,\n"
     "         track_number ASC NULLS LAST,\n"
     "         url ASC;"},
    {&LXLibrary::deleteTracksForArtistsFromSelectionSQLKey,
     "DELETE FROM selection\n WHERE track_id IN (SELECT track_id\n\t                  FROM filtered_collection\n"
     "\t                 WHERE artist_id IN carray(?1));"},
    {&LXLibrary::findSelectedAlbumsSQLKey,
     "SELECT DISTINCT album_id FROM filtered_collection WHERE track_id IN (SELECT track_id FROM selection);"},
    {&LXLibrary::findSelectedArtistsSQLKey,
     "SELECT DISTINCT artist_id FROM filtered_collection WHERE track_id IN (SELECT track_id FROM selection);"},
    {&LXLibrary::findSelectedTracksSQLKey, "SELECT track_id FROM selection;"},
};

// A set of statements prepared in one transaction. It carries the log format used when that
// transaction fails and optional SQL executed before the prepares.
struct StatementGroup {
    std::span<const CachedStatement> statements;
    const char *failureMessage;
    // Run before the statements are prepared.
    const char *setUp;
};

// Only the selection group has a setUp step. Its statements name the selection table, and
// preparing SQL against a table that does not yet exist fails.
constexpr StatementGroup statementGroups[] = {
    {cachingStatements, "Error preparing library caching statements: %{public}@", nullptr},
    {libraryStatements, "Error preparing library statements: %{public}@", nullptr},
    {searchStatements, "Error preparing library search statements: %{public}@", nullptr},
    {selectionStatements, "Error preparing library selection statements: %{public}@",
     "CREATE TABLE selection (track_id INTEGER NOT NULL);"},
};

// Runs the statement stored under key with entry bound to ?1 and returns column 0 of its first row
// as an integer, or nothing when there is no row. Any exception thrown inside is logged with
// failureMessage (entry filling %d, the exception filling %{public}@) and also yields nothing, so
// a caller cannot tell a missing row from an error.
std::optional<std::int64_t> lookUp(Database &db, const foundation::UUID &key, std::int64_t entry,
                                   const char *failureMessage) {
    try {
        return db.withPreparedStatement(key, [&](vantordb::Statement &statement) -> std::optional<std::int64_t> {
            statement.bind(entry, 1);
            const std::optional<vantordb::Row> row = statement.nextRow();
            if (!row) {
                return std::nullopt;
            }
            return row->value<std::int64_t>(std::int64_t{0});
        });
    } catch (...) {
        oslog::Logger::defaultLog().error(failureMessage, entry, std::current_exception());
        return std::nullopt;
    }
}

} // namespace

// Each group is its own transaction, so that a failure in one leaves the others prepared.
void LXLibrary::prepareStatements() {
    for (const StatementGroup &group : statementGroups) {
        std::vector<std::pair<foundation::UUID, const char *>> statements;
        for (const CachedStatement &statement : group.statements) {
            // The UUIDs are read here through the member pointers, so the queued block captures
            // plain values and no this pointer.
            statements.emplace_back(this->*statement.key, statement.sql);
        }
        databaseQueue_->asyncTransaction(
            Database::TransactionType::deferred, dispatchGroup_, dispatch::DispatchQoS::default_,
            [statements = std::move(statements), setUp = group.setUp](Database &db) {
                if (setUp != nullptr) {
                    db.execute(setUp);
                }
                for (const auto &[key, sql] : statements) {
                    db.prepareStatement(sql, key);
                }
                // A prepare or setUp that throws leaves the block before this commit is returned.
                return Database::TransactionCompletion::commit;
            },
            [message = group.failureMessage](const foundation::Result<Database::TransactionCompletion> &result) {
                if (result.isFailure()) {
                    oslog::Logger::defaultLog().error(message, result.error());
                }
            });
    }
}

// The track of the playlist entry with that rowid; nothing when no entry has it or when the query
// fails.
std::optional<std::int64_t> LXLibrary::trackID(std::int64_t playlistEntry, Database &db) const {
    return lookUp(db, selectTrackIDForPlaylistEntryIDSQLKey, playlistEntry,
                  "Error retrieving track for playlist entry %d: %{public}@");
}

// The same lookup as trackID, returning the entry's playlist_id instead.
std::optional<std::int64_t> LXLibrary::playlistID(std::int64_t playlistEntry, Database &db) const {
    return lookUp(db, selectPlaylistIDForPlaylistEntryIDSQLKey, playlistEntry,
                  "Error retrieving playlist for playlist entry %d: %{public}@");
}

// The ids are moved into deleteFilteredTracks, which binds them to ?1 as a carray.
void LXLibrary::deleteAlbums(std::vector<std::int64_t> albums) {
    deleteFilteredTracks("SELECT track_id FROM filtered_collection WHERE album_id IN carray(?1);", std::move(albums),
                         "Error deselecting tracks for albums: %{public}@");
}

void LXLibrary::deleteArtists(std::vector<std::int64_t> artists) {
    deleteFilteredTracks("SELECT track_id FROM filtered_collection WHERE artist_id IN carray(?1);", std::move(artists),
                         "Error deselecting tracks for artists: %{public}@");
}

// The visible tracks are read on the library's queue, behind any rebuild of filtered_collection queued
// before, and deleted by value: a filter or a collection change still pending must not widen the deletion
// to tracks the window no longer shows. The same tracks then leave the selection, whether or not the
// deletion succeeded.
void LXLibrary::deleteFilteredTracks(const char *selectTracks, std::vector<std::int64_t> ids,
                                     const char *deselectMessage) {
    // Everything the blocks need is captured by value, because they run after this call returns.
    // The queue is held weakly, so the collection's completion does not keep databaseQueue_ alive.
    databaseQueue_->async(
        dispatchGroup_, dispatch::DispatchQoS::default_,
        [selectTracks, ids = std::move(ids), collection = collection_, group = dispatchGroup_, state = selectionState_,
         deselect = deleteTracksFromSelectionSQLKey, weakQueue = std::weak_ptr<vantordb::DatabaseQueue>(databaseQueue_),
         deselectMessage](Database &db) {
            // The select text comes from the caller, so it is prepared here rather than looked up
            // by key.
            const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
            statement->bindArray(ids, 1);
            // An empty list is not checked: it still goes on to the collection's deletion and the
            // deselection.
            std::vector<std::int64_t> tracks = statement->column<std::int64_t>(0);
            // If the query above throws, this line is never reached, and neither the collection
            // nor the selection changes.
            collection->performAsynchronousTransaction(
                group, [tracks](Database &collectionDB) { return LXCollection::deleteTracks(tracks, collectionDB); },
                [weakQueue, group, state, deselect, tracks, deselectMessage](const LXCollection::TransactionResult &) {
                    // When the library's queue has already been released, the lock yields null and
                    // the tracks stay in the selection.
                    if (const std::shared_ptr<vantordb::DatabaseQueue> queue = weakQueue.lock()) {
                        enqueueSelectionWrite(
                            *queue, group, state,
                            [deselect, tracks](Database &libraryDB) {
                                // This block runs later on the library's queue through
                                // enqueueSelectionWrite, with its own copy of tracks.
                                libraryDB.withPreparedStatement(deselect, [&](vantordb::Statement &statement) {
                                    statement.bindArray(tracks, 1);
                                    statement.execute();
                                });
                            },
                            deselectMessage, false);
                    }
                });
        },
        [](const foundation::Result<void> &result) {
            // Only the read on the library's queue reports here. The collection's deletion result
            // goes to the handler above, which does not inspect it.
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error retrieving the tracks to delete: %{public}@", result.error());
            }
        });
}
