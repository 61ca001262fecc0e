/*
 * The SQL behind the artist browser's playlist and selection commands. A window's working tables
 * (filtered_collection, sorted_artist, selection) are named through its quoted short identifier,
 * while track and playlist_entry are named without a prefix. Inserts number the new entries with
 * row_number() over the wanted order; appends also add the playlist's current highest position, so
 * new entries continue after the last existing one. The create variants go through
 * insertWithNewPlaylist, which makes the playlist first and binds its id as ?1.
 */
#include "ui/artists-playlists/LXArtistCommandData.h"

#include "library/LXLibraryUtilities.h"

#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <exception>
#include <optional>

namespace {

using vantordb::Database;
using vantordb::Statement;
using TransactionCompletion = vantordb::Database::TransactionCompletion;

// The double quotes make the short identifier a quoted SQL identifier naming the attached schema;
// its text is inserted as it is.
std::string quoted(const std::string &shortIdentifier) {
    return "\"" + shortIdentifier + "\"";
}

// The artists' filtered tracks joined to the window's artist order.
std::string artistTracksSource(const std::string &shortIdentifier) {
    // The FROM clause shared by the artist inserts. It expects the artists bound as ?2 through
    // carray, and its join to sorted_artist supplies the rowid that keeps the window's artist
    // order. Because it ends the statement with a semicolon, nothing can be appended after it.
    return quoted(shortIdentifier) +
           ".filtered_collection\n"
           "  JOIN track\n"
           "    ON track_id = track.id\n"
           "  JOIN " +
           quoted(shortIdentifier) +
           ".sorted_artist\n"
           "    ON filtered_collection.artist_id = sorted_artist.artist_id\n"
           " WHERE filtered_collection.artist_id IN carray(?2);";
}

TransactionCompletion insertWithNewPlaylist(Database &db, const std::string &sql, bool bindsArtists,
                                            const std::vector<std::int64_t> &artists) {
    // The playlist is made before the insert is prepared because its id is bound as ?1 of every
    // inserted entry.
    const std::optional<std::int64_t> playlist = makeNewPlaylist(db);
    // With no id there is no playlist to fill, so no entries are inserted and the caller is told
    // to roll back.
    if (!playlist) {
        oslog::Logger::defaultLog().error("Missing playlist rowid in createPlaylistWithSelection");
        return TransactionCompletion::rollback;
    }
    const std::shared_ptr<Statement> statement = db.prepare(sql);
    statement->bind(*playlist, 1);
    // Only the artist insert has a ?2 parameter; the selection insert binds nothing more, which is
    // why it passes false and an empty list.
    if (bindsArtists)
        statement->bindArray(artists, 2);
    statement->execute();
    return TransactionCompletion::commit;
}

} // namespace

// For example, shortIdentifier lib1 and table "selection" give "lib1".selection.
std::string artistWindowTable(const std::string &shortIdentifier, const char *table) {
    return quoted(shortIdentifier) + "." + table;
}

std::string selectedArtistsTrackIDsSQL(const std::string &shortIdentifier, const std::vector<std::int64_t> &artists) {
    // An empty selection yields "" rather than the text "IN ()", so the empty string is what marks
    // no artist.
    if (artists.empty())
        return "";
    std::string list;
    // The ids are written into the SQL as comma-separated decimal literals: {3, 7} gives "...
    // WHERE artist_id IN (3,7)". Duplicates are kept, which an IN list tolerates.
    for (const std::int64_t artist : artists) {
        if (!list.empty())
            list += ',';
        list += std::to_string(artist);
    }
    return "SELECT track_id FROM " + quoted(shortIdentifier) + ".filtered_collection WHERE artist_id IN (" + list + ")";
}

// One artist, tested by equality; unlike the list form this has no empty case.
std::string clickedArtistTrackIDsSQL(const std::string &shortIdentifier, std::int64_t artist) {
    return "SELECT track_id FROM " + quoted(shortIdentifier) +
           ".filtered_collection WHERE artist_id = " + std::to_string(artist);
}

TransactionCompletion createPlaylistWithArtists(Database &db, const std::string &shortIdentifier,
                                                const std::vector<std::int64_t> &artists) {
    // Order: the artist's row in sorted_artist, then the album's sort title (or its title when
    // there is no sort title) with untitled albums last, then disc and track number. row_number()
    // turns this order into positions 1, 2, 3 of the new playlist.
    return insertWithNewPlaylist(db,
                                 "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                                 "SELECT track_id,\n"
                                 "       row_number() OVER (ORDER BY sorted_artist.rowid, ifnull(album_sort_title, "
                                 "album_title) ASC NULLS LAST, disc_number, track_number),\n"
                                 "       ?1\n"
                                 "  FROM " +
                                     artistTracksSource(shortIdentifier),
                                 true, artists);
}

TransactionCompletion addArtistsToPlaylist(Database &db, const std::string &shortIdentifier, std::int64_t playlist,
                                           const std::vector<std::int64_t> &artists) {
    // The same order as createPlaylistWithArtists, offset by the playlist's highest position (0
    // when it is empty). With entries up to position 5, three new tracks get positions 6, 7 and 8.
    const std::shared_ptr<Statement> statement =
        db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                   "SELECT track_id,\n"
                   "       row_number() OVER (ORDER BY sorted_artist.rowid, ifnull(album_sort_title, album_title) ASC "
                   "NULLS LAST, disc_number, track_number) + (SELECT ifnull(max(position), 0)\n"
                   "                                               FROM playlist_entry\n"
                   "                                              WHERE playlist_id = ?1),\n"
                   "       ?1\n"
                   "  FROM " +
                   artistTracksSource(shortIdentifier));
    // bind returns the statement, so the playlist and the artist array are bound in one chain.
    statement->bind(playlist, 1).bindArray(artists, 2);
    statement->execute();
    return TransactionCompletion::commit;
}

TransactionCompletion insertArtistTracksIntoPlaylist(Database &db, const std::string &shortIdentifier,
                                                     std::int64_t playlist, std::int64_t artist) {
    // One artist needs no sorted_artist join. The track's own id is selected, which equals
    // track_id through the join, and ?2 is a single id rather than a carray.
    const std::shared_ptr<Statement> statement =
        db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                   "SELECT id,\n"
                   "       row_number() OVER (ORDER BY ifnull(album_sort_title, album_title), disc_number, "
                   "track_number) + (SELECT ifnull(max(position), 0)\n"
                   "                              FROM playlist_entry\n"
                   "                             WHERE playlist_id = ?1),\n"
                   "       ?1\n"
                   "  FROM " +
                   quoted(shortIdentifier) +
                   ".filtered_collection\n"
                   "  JOIN track\n"
                   "    ON track_id = track.id\n"
                   " WHERE filtered_collection.artist_id = ?2;");
    // Here ?2 is bound as a plain integer, matching the equality test in the WHERE clause.
    statement->bind(playlist, 1).bind(artist, 2);
    statement->execute();
    return TransactionCompletion::commit;
}

// The table names are unqualified, unlike the other queries here, so they resolve in the
// connection passed in.
std::vector<std::int64_t> artistTracksForDrag(Database &db, std::int64_t artist) {
    std::vector<std::int64_t> tracks;
    // Failures are caught rather than thrown, so the drag goes on with whatever was read, possibly
    // nothing.
    try {
        const std::shared_ptr<Statement> statement =
            db.prepare("  SELECT track_id\n"
                       "    FROM filtered_collection\n"
                       "    JOIN track\n"
                       "      ON track_id = track.id\n"
                       "    JOIN sorted_artist\n"
                       "      ON filtered_collection.artist_id = sorted_artist.artist_id\n"
                       "   WHERE filtered_collection.artist_id = ?1\n"
                       "ORDER BY sorted_artist.rowid, ifnull(album_sort_title, album_title) ASC NULLS LAST, "
                       "disc_number, track_number;");
        statement->bind(artist, 1);
        // Each row appends its track id in the query's order, which is the same order the playlist
        // inserts use.
        statement->results([&](const vantordb::Row &row) { tracks.push_back(row.value<std::int64_t>(0)); });
    } catch (...) {
        oslog::Logger::defaultLog().error("Error retrieving tracks for artist %d: %{public}@", artist,
                                          std::current_exception());
    }
    return tracks;
}

TransactionCompletion createPlaylistWithSelectedTracks(Database &db, const std::string &shortIdentifier) {
    // Selection rows are numbered by the selection table's rowid, so the new playlist keeps the
    // order in which rows were put into the selection.
    return insertWithNewPlaylist(db,
                                 "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                                 "SELECT track_id,\n"
                                 "       row_number() OVER (ORDER BY rowid),\n"
                                 "       ?1\n"
                                 "  FROM " +
                                     quoted(shortIdentifier) + ".selection;",
                                 false, {});
}

TransactionCompletion addSelectedTracksToPlaylist(Database &db, const std::string &shortIdentifier,
                                                  std::int64_t playlist) {
    // The same numbering, placed after the highest position (0 for an empty playlist).
    const std::shared_ptr<Statement> statement =
        db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                   "SELECT track_id,\n"
                   "       row_number() OVER (ORDER BY rowid) + (SELECT ifnull(max(position), 0)\n"
                   "                                               FROM playlist_entry\n"
                   "                                              WHERE playlist_id = ?1),\n"
                   "       ?1\n"
                   "  FROM " +
                   quoted(shortIdentifier) + ".selection;");
    statement->bind(playlist, 1);
    statement->execute();
    return TransactionCompletion::commit;
}

TransactionCompletion addTrackToPlaylist(Database &db, std::int64_t track, std::int64_t playlist) {
    // An aggregate without GROUP BY returns one row even when the playlist has no entries. The
    // track therefore goes to position 1 in an empty playlist and to the highest position plus 1
    // otherwise.
    const std::shared_ptr<Statement> statement =
        db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                   "SELECT ?1, ifnull(max(position), 0) + 1, ?2\n"
                   "  FROM playlist_entry\n"
                   " WHERE playlist_id = ?2;");
    statement->bind(track, 1).bind(playlist, 2);
    statement->execute();
    return TransactionCompletion::commit;
}

// Unlike selectedArtistsTrackIDsSQL this has no empty form; an empty selection table just selects
// no ids.
std::string selectedTracksSQLFragment(const std::string &shortIdentifier) {
    return "SELECT track_id FROM " + quoted(shortIdentifier) + ".selection";
}
