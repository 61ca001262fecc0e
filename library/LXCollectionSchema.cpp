/*
 * Builds and upgrades the library database. createSchema runs the tables, indexes and triggers of
 * each list in order, seeds two keys of the key-value table and commits. upgradeSchema remakes the
 * name triggers and the full-text table for libraries older than version 2, then writes the
 * current version. Every table made here except the key-value one has a uuid filled by default,
 * and its foreign keys are checked only at commit. The triggers keep names copied into track and
 * album rows in step with their sources, remove unlinked images, and the artist of a deleted album
 * when no track names it, keep skip totals in track rows, and flag smart playlists whose criteria
 * change.
 */
#include "library/LXCollection.h"

#include "library/LXPlayCount.h"
#include "library/LXTrack.h"

#include "database/Statement.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

using vantordb::Database;

namespace {

// A key-value table whose unique key lets the INSERT OR IGNORE in seedLyrafonTable leave any
// existing entry alone.
constexpr std::array<const char *, 2> createLyrafonTable = {
    R"sql(CREATE TABLE IF NOT EXISTS lyrafon (
       id INTEGER PRIMARY KEY,
      key TEXT UNIQUE NOT NULL,
    value TEXT
);)sql",
    "CREATE INDEX IF NOT EXISTS lyrafon_key_index ON lyrafon (key);",
};

// A new name of an album, artist, composer or genre goes into the track rows that copy it and into their
// full-text rows, so that a search finds the tracks by the name they show. Kept apart so that a library
// written with the earlier triggers, which left the full-text rows with the old names, gets them again.
constexpr const char *albumTitleWasUpdated = R"sql(CREATE TRIGGER IF NOT EXISTS album_title_was_updated
AFTER UPDATE OF title ON album WHEN new.title != old.title
BEGIN
    UPDATE track
       SET album_title = iif(length(new.title) == 0, NULL, new.title)
     WHERE album_id = new.id;

    UPDATE track_fts
       SET album = iif(length(new.title) == 0, NULL, new.title)
     WHERE rowid IN (SELECT id
                       FROM track
                      WHERE album_id = new.id);
END;)sql";

// An empty name is copied as NULL, here and in the other name triggers, so the copies and the
// full-text rows never hold the empty string. An artist name is copied both where the artist is
// the track artist and where it is the album artist, and into album rows.
constexpr const char *artistNameWasUpdated = R"sql(CREATE TRIGGER IF NOT EXISTS artist_name_was_updated
AFTER UPDATE OF name ON artist WHEN new.name != old.name
BEGIN
    UPDATE track
       SET artist_name = iif(length(new.name) == 0, NULL, new.name)
     WHERE artist_id = new.id;

    UPDATE track
       SET album_artist_name = iif(length(new.name) == 0, NULL, new.name)
     WHERE album_artist_id = new.id;

    UPDATE album
       SET artist_name = iif(length(new.name) == 0, NULL, new.name)
     WHERE artist_id = new.id;

    UPDATE track_fts
       SET artist = iif(length(new.name) == 0, NULL, new.name)
     WHERE rowid IN (SELECT id
                       FROM track
                      WHERE artist_id = new.id);

    UPDATE track_fts
       SET album_artist = iif(length(new.name) == 0, NULL, new.name)
     WHERE rowid IN (SELECT id
                       FROM track
                      WHERE album_artist_id = new.id);
END;)sql";

// This has the same shape as the artist trigger, but copies only into the track rows and their
// full-text rows.
constexpr const char *composerNameWasUpdated = R"sql(CREATE TRIGGER IF NOT EXISTS composer_name_was_updated
AFTER UPDATE OF name ON composer WHEN new.name != old.name
BEGIN
    UPDATE track
       SET composer_name = iif(length(new.name) == 0, NULL, new.name)
     WHERE composer_id = new.id;

    UPDATE track_fts
       SET composer = iif(length(new.name) == 0, NULL, new.name)
     WHERE rowid IN (SELECT id
                       FROM track
                      WHERE composer_id = new.id);
END;)sql";

// This is like the composer trigger, for genre names.
constexpr const char *genreNameWasUpdated = R"sql(CREATE TRIGGER IF NOT EXISTS genre_name_was_updated
AFTER UPDATE OF name ON genre WHEN new.name != old.name
BEGIN
    UPDATE track
       SET genre_name = iif(length(new.name) == 0, NULL, new.name)
     WHERE genre_id = new.id;

    UPDATE track_fts
       SET genre = iif(length(new.name) == 0, NULL, new.name)
     WHERE rowid IN (SELECT id
                       FROM track
                      WHERE genre_id = new.id);
END;)sql";

// Pairs a trigger with its name, so upgradeSchema can drop the trigger by name before making it
// again.
struct NamedTrigger {
    const char *name;
    const char *sql;
};

// The four name triggers that version 2 remakes. Each one also appears in its table's list, so a
// new library gets the same bodies.
constexpr std::array<NamedTrigger, 4> nameTriggers = {{{"album_title_was_updated", albumTitleWasUpdated},
                                                       {"artist_name_was_updated", artistNameWasUpdated},
                                                       {"composer_name_was_updated", composerNameWasUpdated},
                                                       {"genre_name_was_updated", genreNameWasUpdated}}};

// Albums are unique by title and artist. This lets the save path insert with ON CONFLICT (title,
// artist_id) DO NOTHING and then look the album up by both. artist_name and artist_sort_name copy
// the artist row and are refreshed by the artist triggers and by album_artist_id_was_updated. The
// sort-title trigger compares with IS NOT because sort_title may be NULL, and != would not fire
// for a change to or from NULL. Deleting an album removes its artist only when no track names that
// artist as artist or album artist.
constexpr std::array<const char *, 9> createAlbumTable = {
    R"sql(CREATE TABLE IF NOT EXISTS album (
                  id INTEGER PRIMARY KEY,
                uuid TEXT NOT NULL
                     DEFAULT (uuid()),

               title TEXT NOT NULL
                     DEFAULT '',
          sort_title TEXT,
      musicbrainz_id TEXT,
              rating INTEGER,

           artist_id INTEGER NOT NULL
                     REFERENCES artist(id)
                     DEFERRABLE INITIALLY DEFERRED,

         artist_name TEXT,    -- Denormalized
    artist_sort_name TEXT,    -- Denormalized

    UNIQUE (title, artist_id)
);)sql",
    "CREATE INDEX IF NOT EXISTS album_uuid_index ON album (uuid);",
    "CREATE INDEX IF NOT EXISTS album_title_index ON album (title);",
    "CREATE INDEX IF NOT EXISTS album_artist_index ON album (artist_id);",
    "CREATE INDEX IF NOT EXISTS album_artist_name_index ON album (artist_name);",
    albumTitleWasUpdated,
    R"sql(CREATE TRIGGER IF NOT EXISTS album_sort_title_was_updated
AFTER UPDATE OF sort_title ON album WHEN new.sort_title IS NOT old.sort_title
BEGIN
    UPDATE track
       SET album_sort_title = new.sort_title
     WHERE album_id = new.id;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS album_artist_id_was_updated
AFTER UPDATE OF artist_id ON album WHEN new.artist_id != old.artist_id
BEGIN
    UPDATE album
       SET (artist_name, artist_sort_name) = (SELECT iif(length(name) == 0, NULL, name), sort_name
                                                FROM artist
                                               WHERE id = new.artist_id)
     WHERE id = new.id;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS album_was_deleted
AFTER DELETE ON album
BEGIN
    DELETE FROM artist
     WHERE artist.id = old.artist_id
       AND NOT EXISTS (SELECT 1
                         FROM track
                        WHERE artist_id = old.artist_id
                           OR album_artist_id = old.artist_id);
END;)sql",
};

// Names are unique, so the save path's INSERT OR IGNORE on a name reuses an existing row, which it
// then finds by name. The empty name is the default. A new sort name is copied into track rows for
// both artist roles and into album rows, using IS NOT for the same NULL reason as albums.
constexpr std::array<const char *, 4> createArtistTable = {
    R"sql(CREATE TABLE IF NOT EXISTS artist (
                id INTEGER PRIMARY KEY,
              uuid TEXT NOT NULL
                   DEFAULT (uuid()),

              name TEXT UNIQUE NOT NULL
                   DEFAULT '',
         sort_name TEXT,
    musicbrainz_id TEXT,
            rating INTEGER
);)sql",
    "CREATE INDEX IF NOT EXISTS artist_uuid_index ON artist (uuid);",
    artistNameWasUpdated,
    R"sql(CREATE TRIGGER IF NOT EXISTS artist_sort_name_was_updated
AFTER UPDATE OF sort_name ON artist WHEN new.sort_name IS NOT old.sort_name
BEGIN
    UPDATE track
       SET artist_sort_name = new.sort_name
     WHERE artist_id = new.id;

    UPDATE track
       SET album_artist_sort_name = new.sort_name
     WHERE album_artist_id = new.id;

    UPDATE album
       SET artist_sort_name = new.sort_name
     WHERE artist_id = new.id;
END;)sql",
};

// This is like the artist table, but the sort name is copied only into track rows.
constexpr std::array<const char *, 4> createComposerTable = {
    R"sql(CREATE TABLE IF NOT EXISTS composer (
                id INTEGER PRIMARY KEY,
              uuid TEXT NOT NULL
                   DEFAULT (uuid()),

              name TEXT UNIQUE NOT NULL
                   DEFAULT '',
         sort_name TEXT,
    musicbrainz_id TEXT,
            rating INTEGER
);)sql",
    "CREATE INDEX IF NOT EXISTS composer_uuid_index ON composer (uuid);",
    composerNameWasUpdated,
    R"sql(CREATE TRIGGER IF NOT EXISTS composer_sort_name_was_updated
AFTER UPDATE OF sort_name ON composer WHEN new.sort_name IS NOT old.sort_name
BEGIN
    UPDATE track
       SET composer_sort_name = new.sort_name
     WHERE composer_id = new.id;
END;)sql",
};

// This is like the composer table, without a musicbrainz_id column.
constexpr std::array<const char *, 4> createGenreTable = {
    R"sql(CREATE TABLE IF NOT EXISTS genre (
           id INTEGER PRIMARY KEY,
         uuid TEXT NOT NULL
              DEFAULT (uuid()),

         name TEXT UNIQUE NOT NULL
              DEFAULT '',
    sort_name TEXT,
       rating INTEGER
);)sql",
    "CREATE INDEX IF NOT EXISTS genre_uuid_index ON genre (uuid);",
    genreNameWasUpdated,
    R"sql(CREATE TRIGGER IF NOT EXISTS genre_sort_name_was_updated
AFTER UPDATE OF sort_name ON genre WHEN new.sort_name IS NOT old.sort_name
BEGIN
    UPDATE track
       SET genre_sort_name = new.sort_name
     WHERE genre_id = new.id;
END;)sql",
};

// The unique hash stores identical image data once, so the save path's INSERT OR IGNORE reuses the
// row. thumbnail_data must always be present, even when it is empty.
constexpr std::array<const char *, 2> createImageTable = {
    R"sql(CREATE TABLE IF NOT EXISTS image (
              id INTEGER PRIMARY KEY,
              uuid TEXT NOT NULL
                   DEFAULT (uuid()),

              hash INTEGER UNIQUE NOT NULL,
              data BLOB NOT NULL,
    thumbnail_data BLOB NOT NULL
);)sql",
    "CREATE INDEX IF NOT EXISTS image_uuid_index ON image (uuid);",
};

// Links images to tracks, at most once for each pair. Deleting a track removes its links by
// cascade, and artwork_was_deleted removes an image once its last link is deleted.
constexpr std::array<const char *, 5> createArtworkTable = {
    R"sql(CREATE TABLE IF NOT EXISTS artwork (
          id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL
             DEFAULT (uuid()),

    track_id INTEGER NOT NULL
             REFERENCES track(id)
             ON DELETE CASCADE
             DEFERRABLE INITIALLY DEFERRED,
    image_id INTEGER NOT NULL
             REFERENCES image(id)
	         DEFERRABLE INITIALLY DEFERRED,

    UNIQUE (track_id, image_id)
);)sql",
    "CREATE INDEX IF NOT EXISTS artwork_uuid_index ON artwork (uuid);",
    "CREATE INDEX IF NOT EXISTS artwork_track_index ON artwork (track_id);",
    "CREATE INDEX IF NOT EXISTS artwork_image_index ON artwork (image_id);",
    R"sql(CREATE TRIGGER IF NOT EXISTS artwork_was_deleted
AFTER DELETE ON artwork
BEGIN
    DELETE FROM image
     WHERE image.id = old.image_id
       AND NOT EXISTS (SELECT 1
                         FROM artwork
                        WHERE image_id = old.image_id);
END;)sql",
};

// Each skip is a row whose date defaults to seconds counted from a fixed Julian day. An insert
// adds one to track.skip_count and keeps the later date, with ifnull covering a first skip: NULL
// then 100 gives 100, and a later 50 keeps 100. A delete subtracts one and takes the latest
// remaining date, which is NULL when none remain. A changed date recomputes the latest.
constexpr std::array<const char *, 6> createSkipCountTable = {
    R"sql(CREATE TABLE IF NOT EXISTS skip_count (
          id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL
             DEFAULT (uuid()),

        date REAL NOT NULL
             DEFAULT ((julianday('now') - 2451910.5) * 86400.0),

    track_id INTEGER NOT NULL
             REFERENCES track(id)
             ON DELETE CASCADE
             DEFERRABLE INITIALLY DEFERRED
);)sql",
    "CREATE INDEX IF NOT EXISTS skip_count_uuid_index ON skip_count (uuid);",
    "CREATE INDEX IF NOT EXISTS skip_count_track_index ON skip_count (track_id);",
    R"sql(CREATE TRIGGER IF NOT EXISTS skip_count_was_inserted
AFTER INSERT ON skip_count
BEGIN
    UPDATE track
       SET last_skipped = max(new.date, ifnull(last_skipped, new.date)),
           skip_count = skip_count + 1
     WHERE track.id = new.track_id;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS skip_count_was_deleted
AFTER DELETE ON skip_count
BEGIN
    UPDATE track
       SET last_skipped = (SELECT max(date)
                             FROM skip_count
                            WHERE track_id = old.track_id),
           skip_count = skip_count - 1
     WHERE track.id = old.track_id;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS skip_count_date_was_updated
AFTER UPDATE OF date ON skip_count WHEN new.date != old.date
BEGIN
    UPDATE track
       SET last_skipped = (SELECT max(date)
                             FROM skip_count
                            WHERE track_id = new.track_id)
     WHERE track.id = new.track_id;
END;)sql",
};

// Playlists are unique by title. Entries hold their order in position (0 by default) and are
// removed by cascade with their track or their playlist.
constexpr std::array<const char *, 6> createPlaylistTables = {
    R"sql(CREATE TABLE IF NOT EXISTS playlist (
            id INTEGER PRIMARY KEY,
          uuid TEXT NOT NULL
               DEFAULT (uuid()),

         title TEXT UNIQUE NOT NULL
               DEFAULT '',
    sort_title TEXT,
        rating INTEGER
);)sql",
    "CREATE INDEX IF NOT EXISTS playlist_uuid_index ON playlist (uuid);",
    R"sql(CREATE TABLE IF NOT EXISTS playlist_entry (
             id INTEGER PRIMARY KEY,
           uuid TEXT NOT NULL
                DEFAULT (uuid()),

       position INTEGER NOT NULL
                DEFAULT 0,

       track_id INTEGER NOT NULL
                REFERENCES track(id)
                ON DELETE CASCADE
                DEFERRABLE INITIALLY DEFERRED,
    playlist_id INTEGER NOT NULL
                REFERENCES playlist(id)
                ON DELETE CASCADE
                DEFERRABLE INITIALLY DEFERRED
);)sql",
    "CREATE INDEX IF NOT EXISTS playlist_entry_uuid_index ON playlist_entry (uuid);",
    "CREATE INDEX IF NOT EXISTS playlist_entry_track_index ON playlist_entry (track_id);",
    "CREATE INDEX IF NOT EXISTS playlist_entry_playlist_index ON playlist_entry (playlist_id);",
};

// A smart playlist needs a predicate, or else both a result limit and a selection criterion.
// Changing any of these three columns sets needs_update, but only when automatically_updates is
// true.
constexpr std::array<const char *, 7> createSmartPlaylistTables = {
    R"sql(CREATE TABLE IF NOT EXISTS smart_playlist (
                       id INTEGER PRIMARY KEY,
                     uuid TEXT NOT NULL
                          DEFAULT (uuid()),

                    title TEXT UNIQUE NOT NULL
                          DEFAULT '',
               sort_title TEXT,
                   rating INTEGER,
                predicate BLOB,
          maximum_results INTEGER,
      selection_criterion INTEGER,
    automatically_updates INTEGER,
             needs_update INTEGER NOT NULL
                          DEFAULT FALSE,
              random_seed BLOB,

    CHECK (predicate IS NOT NULL
           OR (maximum_results IS NOT NULL
               AND selection_criterion IS NOT NULL))
);)sql",
    "CREATE INDEX IF NOT EXISTS smart_playlist_uuid_index ON smart_playlist (uuid);",
    R"sql(CREATE TRIGGER IF NOT EXISTS smart_playlist_criteria_was_updated
AFTER UPDATE OF predicate, maximum_results, selection_criterion ON smart_playlist
BEGIN
    UPDATE smart_playlist
       SET needs_update = TRUE
     WHERE automatically_updates = TRUE
       AND id = new.id;
END;)sql",
    R"sql(CREATE TABLE IF NOT EXISTS smart_playlist_entry (
                   id INTEGER PRIMARY KEY,
                 uuid TEXT NOT NULL
                      DEFAULT (uuid()),

             track_id INTEGER NOT NULL
                      REFERENCES track(id)
                      ON DELETE CASCADE
                      DEFERRABLE INITIALLY DEFERRED,
    smart_playlist_id INTEGER NOT NULL
                      REFERENCES smart_playlist(id)
                      ON DELETE CASCADE
                      DEFERRABLE INITIALLY DEFERRED
);)sql",
    "CREATE INDEX IF NOT EXISTS smart_playlist_entry_uuid_index ON smart_playlist_entry (uuid);",
    "CREATE INDEX IF NOT EXISTS smart_playlist_entry_track_index ON smart_playlist_entry (track_id);",
    "CREATE INDEX IF NOT EXISTS smart_playlist_entry_smart_playlist_index ON smart_playlist_entry (smart_playlist_id);",
};

// Runs the statements in array order, one call each. Since every statement here is a CREATE ... IF
// NOT EXISTS, running a list again leaves the existing objects as they are.
template <std::size_t N>
void executeAll(Database &db, const std::array<const char *, N> &statements) {
    for (const char *sql : statements) {
        db.execute(sql);
    }
}

// The keys that exist keep their values. last_fs_event_id starts as the file-system event id "since now",
// whose bits (all ones) are stored as the integer -1.
void seedLyrafonTable(Database &db) {
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare("INSERT OR IGNORE INTO lyrafon (key,value) VALUES (?1,?2);");
    // play_time starts at 0.
    statement->bind(std::string("play_time"), 1).bind(std::int64_t{0}, 2);
    statement->execute();
    // The statement is reset before the second set of bindings so that it can run again.
    statement->reset();
    statement->bind(std::string("last_fs_event_id"), 1).bind(std::numeric_limits<std::uint64_t>::max(), 2);
    statement->execute();
}

} // namespace

// Tables may refer to tables made later: SQLite resolves foreign keys and trigger bodies when statements
// run.
Database::TransactionCompletion LXCollection::createSchema(Database &db) {
    // The key-value table and its seed come first, then tracks, the named tables, images and their
    // links, plays, skips and playlists. Each list makes its table before that table's indexes and
    // triggers.
    executeAll(db, createLyrafonTable);
    seedLyrafonTable(db);
    LXTrack::createTable(db);
    executeAll(db, createAlbumTable);
    executeAll(db, createArtistTable);
    executeAll(db, createComposerTable);
    executeAll(db, createGenreTable);
    executeAll(db, createImageTable);
    executeAll(db, createArtworkTable);
    LXPlayCount::createTable(db);
    executeAll(db, createSkipCountTable);
    executeAll(db, createPlaylistTables);
    executeAll(db, createSmartPlaylistTables);
    return Database::TransactionCompletion::commit;
}

// A stored version at or above schemaVersion leaves the database untouched, user_version included.
void LXCollection::upgradeSchema(Database &db, std::int64_t version) {
    if (version >= schemaVersion) {
        return;
    }
    // Version 1 indexes the prefixes, version 2 keeps the full-text rows of renamed albums, artists, composers
    // and genres: the name triggers are made again, then the table from the track rows, once for both.
    if (version < 2) {
        for (const auto &[name, sql] : nameTriggers) {
            // The trigger is dropped first because CREATE TRIGGER IF NOT EXISTS would otherwise
            // keep the old body of a trigger with the same name.
            db.execute(std::string("DROP TRIGGER IF EXISTS ") + name + ";");
            // This uses the same constant as the table lists, so an upgraded library and a new one
            // carry identical triggers.
            db.execute(sql);
        }
        // The table is rebuilt once, after all four triggers, so the full-text rows take the
        // current names from the track rows.
        LXTrack::rebuildFullTextTable(db);
    }
    // This is written for every older version. A version from 2 up to just below schemaVersion
    // gets only this step.
    db.execute("PRAGMA user_version = " + std::to_string(schemaVersion) + ";");
}
