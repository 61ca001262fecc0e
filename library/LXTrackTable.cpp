/*
 * Creates the library's track table with its indexes, an FTS5 table of its names and the triggers
 * that keep them consistent. createTable() runs the table, then the indexes, the full-text table
 * and the triggers; rebuildFullTextTable() replaces and refills only the full-text table. The
 * triggers copy the names of the referenced artist, album, composer and genre rows onto the track
 * and into track_fts, move a track to the album of its apparent album artist, delete those rows
 * once no track refers to them, and mark automatically updating smart playlists as needing an
 * update after any insert, update or delete of a track.
 */
#include "library/LXTrack.h"

#include "database/Database.h"
#include "database/Statement.h"

#include <array>

namespace {

// The apparent ids are stored generated columns. A compilation track with artist 1 and album
// artist 2 gets apparent artist 1 and apparent album artist 2. A non-compilation track with an
// album artist name gets its album artist id for both, and one without that name gets the artist
// id for both. The CHECK passes when either playback time is NULL, since the comparison is then
// NULL rather than false. When SQLite enforces foreign keys, these are checked at commit rather
// than per statement, so an id may name a row inserted later in the same transaction. No two
// tracks share a url.
constexpr const char *createTrackTable = R"sql(CREATE TABLE IF NOT EXISTS track (
                                       id INTEGER PRIMARY KEY,
                                     uuid TEXT NOT NULL
                                          DEFAULT (uuid()),

                              format_name TEXT,
                                file_type TEXT,
                              data_format TEXT,
                            channel_count INTEGER,
                                bit_depth INTEGER,
                              sample_rate INTEGER,
                                 duration REAL,
                                  bitrate INTEGER,
                             total_frames INTEGER,

                                    title TEXT,
                              artist_name TEXT,       -- Denormalized
                              album_title TEXT,       -- Denormalized
                        album_artist_name TEXT,       -- Denormalized
                            composer_name TEXT,       -- Denormalized
                               genre_name TEXT,       -- Denormalized
                             release_date TEXT,
                      part_of_compilation INTEGER,
                             track_number INTEGER,
                              track_total INTEGER,
                              disc_number INTEGER,
                               disc_total INTEGER,
                                   lyrics TEXT,
                         beats_per_minute INTEGER,
                                   rating INTEGER,
                                  comment TEXT,
    international_standard_recording_code TEXT,
                     media_catalog_number TEXT,
                                 grouping TEXT,
                               sort_title TEXT,
                         artist_sort_name TEXT,       -- Denormalized
                   album_artist_sort_name TEXT,       -- Denormalized
                         album_sort_title TEXT,       -- Denormalized
                       composer_sort_name TEXT,       -- Denormalized
                          genre_sort_name TEXT,       -- Denormalized

                   replay_gain_track_gain REAL,
                   replay_gain_track_peak REAL,
                   replay_gain_album_gain REAL,
                   replay_gain_album_peak REAL,
           replay_gain_reference_loudness REAL,

                      playback_start_time REAL,
                       playback_stop_time REAL,

                               date_added REAL NOT NULL
                                          DEFAULT ((julianday('now') - 2451910.5) * 86400.0),
                             first_played REAL,
                              last_played REAL,
                               play_count INTEGER NOT NULL
                                          DEFAULT 0,
                             last_skipped REAL,
                               skip_count INTEGER NOT NULL
                                          DEFAULT 0,

                                artist_id INTEGER NOT NULL
                                          REFERENCES artist(id)
                                          DEFERRABLE INITIALLY DEFERRED,
                                 album_id INTEGER NOT NULL
                                          REFERENCES album(id)
                                          DEFERRABLE INITIALLY DEFERRED,
                          album_artist_id INTEGER NOT NULL
                                          REFERENCES artist(id)
                                          DEFERRABLE INITIALLY DEFERRED,
                              composer_id INTEGER NOT NULL
                                          REFERENCES composer(id)
                                          DEFERRABLE INITIALLY DEFERRED,
                                 genre_id INTEGER NOT NULL
                                          REFERENCES genre(id)
                                          DEFERRABLE INITIALLY DEFERRED,

                       apparent_artist_id INTEGER NOT NULL
                                          REFERENCES artist(id)
                                          DEFERRABLE INITIALLY DEFERRED
                                          AS (CASE
                                              WHEN part_of_compilation = TRUE
                                              THEN artist_id
                                              WHEN album_artist_name IS NOT NULL
                                              THEN album_artist_id
                                              ELSE artist_id
                                               END)
                                          STORED,
                 apparent_album_artist_id INTEGER NOT NULL
                                          REFERENCES artist(id)
                                          DEFERRABLE INITIALLY DEFERRED
                                          AS (CASE
                                              WHEN album_artist_name IS NOT NULL
                                                OR part_of_compilation = TRUE
                                              THEN album_artist_id
                                              ELSE artist_id
                                               END)
                                          STORED,

                                      url TEXT UNIQUE NOT NULL,
                             url_bookmark BLOB,

    CHECK (playback_start_time < playback_stop_time)
);)sql";

// Indexes on uuid, album_title and every id column, which the triggers' lookups by track id and
// their checks for unused artist, album, composer and genre rows filter on. The array size must
// equal the number of statements: more fails to compile, and fewer leaves null entries that
// createTable() would pass to execute().
constexpr std::array<const char *, 9> createTrackIndexes = {
    "CREATE INDEX IF NOT EXISTS track_uuid_index ON track (uuid);",
    "CREATE INDEX IF NOT EXISTS track_album_title_index ON track (album_title);",
    "CREATE INDEX IF NOT EXISTS track_artist_index ON track (artist_id);",
    "CREATE INDEX IF NOT EXISTS track_album_artist_index ON track (album_artist_id);",
    "CREATE INDEX IF NOT EXISTS track_album_index ON track (album_id);",
    "CREATE INDEX IF NOT EXISTS track_composer_index ON track (composer_id);",
    "CREATE INDEX IF NOT EXISTS track_genre_index ON track (genre_id);",
    "CREATE INDEX IF NOT EXISTS track_apparent_artist_index ON track (apparent_artist_id);",
    "CREATE INDEX IF NOT EXISTS track_apparent_album_artist_index ON track (apparent_album_artist_id);",
};

// The prefixes of one and two characters are indexed as terms of their own: the first letters typed in the
// search field then read one list each instead of merging the lists of every word they begin.
constexpr const char *createTrackFullTextTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS track_fts USING fts5(title, artist, album_artist, album, composer, genre, "
    "uuid UNINDEXED, prefix='1 2');";

// The full-text columns of a track row, as the triggers copy them.
constexpr const char *fillTrackFullTextTable =
    "INSERT INTO track_fts (rowid, title, artist, album_artist, album, composer, genre) "
    "SELECT id, title, artist_name, album_artist_name, album_title, composer_name, genre_name FROM track;";

// Unlike the other copies of the referenced names, the full-text columns of the five reference triggers
// are read back from the track row as the trigger's first statement left it: `new.` still holds the
// names from before the change, and the writers change only the ids.

constexpr std::array<const char *, 10> createTrackTriggers = {
    R"sql(CREATE TRIGGER IF NOT EXISTS track_was_inserted
AFTER INSERT ON track
BEGIN
    UPDATE smart_playlist
       SET needs_update = TRUE
     WHERE automatically_updates = TRUE;

    INSERT INTO track_fts (rowid, title, artist, album_artist, album, composer, genre)
    VALUES (new.rowid, new.title, new.artist_name, new.album_artist_name, new.album_title, new.composer_name, new.genre_name);
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_was_updated
AFTER UPDATE ON track
BEGIN
    UPDATE smart_playlist
       SET needs_update = TRUE
     WHERE automatically_updates = TRUE;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_title_was_updated
AFTER UPDATE OF title ON track WHEN new.title IS NOT old.title
BEGIN
    UPDATE track_fts
       SET title = new.title
     WHERE rowid = new.rowid;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_part_of_compilation_was_updated
AFTER UPDATE OF part_of_compilation ON track WHEN new.part_of_compilation IS NOT old.part_of_compilation
BEGIN
    INSERT INTO album (title, sort_title, artist_id, artist_name, artist_sort_name)
    SELECT ifnull(new.album_title, ''), new.album_sort_title, id, iif(length(name) == 0, NULL, name), sort_name
      FROM artist
     WHERE id = new.apparent_album_artist_id
        ON CONFLICT (title, artist_id) DO NOTHING;

    UPDATE track
       SET album_id = (SELECT id
                         FROM album
                        WHERE title = ifnull(new.album_title, '')
                          AND artist_id = new.apparent_album_artist_id
                        LIMIT 1)
     WHERE id = new.id;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_artist_id_was_updated
AFTER UPDATE OF artist_id ON track WHEN new.artist_id != old.artist_id
BEGIN
    UPDATE track
       SET (artist_name, artist_sort_name) = (SELECT iif(length(name) == 0, NULL, name), sort_name
                                                FROM artist
                                               WHERE id = new.artist_id)
     WHERE id = new.id;

    INSERT INTO album (title, sort_title, artist_id, artist_name, artist_sort_name)
    SELECT ifnull(new.album_title, ''), new.album_sort_title, id, iif(length(name) == 0, NULL, name), sort_name
      FROM artist
     WHERE id = new.apparent_album_artist_id
        ON CONFLICT (title, artist_id) DO NOTHING;

    UPDATE track
       SET album_id = (SELECT id
                         FROM album
                        WHERE title = ifnull(new.album_title, '')
                          AND artist_id = new.apparent_album_artist_id
                        LIMIT 1)
     WHERE id = new.id;

    DELETE FROM artist
     WHERE (artist.id = old.artist_id
            AND NOT EXISTS (SELECT 1
                              FROM track
                             WHERE artist_id = old.artist_id
                                OR album_artist_id = old.artist_id))
        OR (artist.id = old.album_artist_id
            AND NOT EXISTS (SELECT 1
                              FROM track
                             WHERE artist_id = old.album_artist_id
                                OR album_artist_id = old.album_artist_id));

    UPDATE track_fts
       SET artist = (SELECT artist_name
                       FROM track
                      WHERE id = new.id)
     WHERE rowid = new.rowid;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_album_artist_id_was_updated
AFTER UPDATE OF album_artist_id ON track WHEN new.album_artist_id != old.album_artist_id
BEGIN
    UPDATE track
       SET (album_artist_name, album_artist_sort_name) = (SELECT iif(length(name) == 0, NULL, name), sort_name
                                                            FROM artist
                                                           WHERE id = new.album_artist_id)
     WHERE id = new.id;

    INSERT INTO album (title, sort_title, artist_id, artist_name, artist_sort_name)
    SELECT ifnull(new.album_title, ''), new.album_sort_title, id, iif(length(name) == 0, NULL, name), sort_name
      FROM artist
     WHERE id = new.apparent_album_artist_id
        ON CONFLICT (title, artist_id) DO NOTHING;

    UPDATE track
       SET album_id = (SELECT id
                         FROM album
                        WHERE title = ifnull(new.album_title, '')
                          AND artist_id = new.apparent_album_artist_id
                        LIMIT 1)
     WHERE id = new.id;

    DELETE FROM artist
     WHERE (artist.id = old.artist_id
            AND NOT EXISTS (SELECT 1
                              FROM track
                             WHERE artist_id = old.artist_id
                                OR album_artist_id = old.artist_id))
        OR (artist.id = old.album_artist_id
            AND NOT EXISTS (SELECT 1
                              FROM track
                             WHERE artist_id = old.album_artist_id
                                OR album_artist_id = old.album_artist_id));

    UPDATE track_fts
       SET album_artist = (SELECT album_artist_name
                             FROM track
                            WHERE id = new.id)
     WHERE rowid = new.rowid;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_album_id_was_updated
AFTER UPDATE OF album_id ON track WHEN new.album_id != old.album_id
BEGIN
    UPDATE track
       SET (album_title, album_sort_title) = (SELECT iif(length(title) == 0, NULL, title), sort_title
                                                FROM album
                                               WHERE id = new.album_id)
     WHERE id = new.id;

    DELETE FROM album
     WHERE album.id = old.album_id
       AND NOT EXISTS (SELECT 1
                         FROM track
                        WHERE album_id = old.album_id);

    UPDATE track_fts
       SET album = (SELECT album_title
                      FROM track
                     WHERE id = new.id)
     WHERE rowid = new.rowid;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_composer_was_updated
AFTER UPDATE OF composer_id ON track WHEN new.composer_id != old.composer_id
BEGIN
    UPDATE track
       SET (composer_name, composer_sort_name) = (SELECT iif(length(name) == 0, NULL, name), sort_name
                                                    FROM composer
                                                   WHERE id = new.composer_id)
     WHERE id = new.id;

    DELETE FROM composer
     WHERE composer.id = old.composer_id
       AND NOT EXISTS (SELECT 1
                         FROM track
                        WHERE composer_id = old.composer_id);

    UPDATE track_fts
       SET composer = (SELECT composer_name
                         FROM track
                        WHERE id = new.id)
     WHERE rowid = new.rowid;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_genre_was_updated
AFTER UPDATE OF genre_id ON track WHEN new.genre_id != old.genre_id
BEGIN
    UPDATE track
       SET (genre_name, genre_sort_name) = (SELECT iif(length(name) == 0, NULL, name), sort_name
                                              FROM genre
                                             WHERE id = new.genre_id)
     WHERE id = new.id;

    DELETE FROM genre
     WHERE genre.id = old.genre_id
       AND NOT EXISTS (SELECT 1
                         FROM track
                        WHERE genre_id = old.genre_id);

    UPDATE track_fts
       SET genre = (SELECT genre_name
                      FROM track
                     WHERE id = new.id)
     WHERE rowid = new.rowid;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS track_was_deleted
AFTER DELETE ON track
BEGIN
    DELETE FROM artist
    WHERE (artist.id = old.artist_id
           AND NOT EXISTS (SELECT 1
                             FROM track
                            WHERE artist_id = old.artist_id
                               OR album_artist_id = old.artist_id))
       OR (artist.id = old.album_artist_id
           AND NOT EXISTS (SELECT 1
                             FROM track
                            WHERE artist_id = old.album_artist_id
                               OR album_artist_id = old.album_artist_id));

    DELETE FROM album
     WHERE album.id = old.album_id
       AND NOT EXISTS (SELECT 1
                         FROM track
                         WHERE album_id = old.album_id);

    DELETE FROM composer
	 WHERE composer.id = old.composer_id
       AND NOT EXISTS (SELECT 1
                         FROM track
                        WHERE composer_id = old.composer_id);

    DELETE FROM genre
     WHERE genre.id = old.genre_id
       AND NOT EXISTS (SELECT 1
                         FROM track
                        WHERE genre_id = old.genre_id);

    UPDATE smart_playlist
       SET needs_update = TRUE
     WHERE automatically_updates = TRUE;

    DELETE FROM track_fts
     WHERE rowid = old.rowid;
END;)sql",
};

} // namespace

// Made again and filled from the track rows: for a library written before the prefixes were indexed, or
// whose full-text rows kept names changed since.
void LXTrack::rebuildFullTextTable(vantordb::Database &db) {
    // Dropped first because CREATE VIRTUAL TABLE IF NOT EXISTS would keep the existing table with
    // its old options and rows, and the fill below would then insert over them.
    db.execute("DROP TABLE IF EXISTS track_fts;");
    // Recreated empty with the current options, so only the fill's rows are in it.
    db.execute(createTrackFullTextTable);
    // Copies every track's names under the track's id as rowid, the rowid the triggers later match
    // when they update or delete a full-text row. A track left out here would get no full-text
    // updates until the next rebuild, because those updates only change existing rows.
    db.execute(fillTrackFullTextTable);
}

// Every statement uses IF NOT EXISTS, so running this on an existing library adds only what is
// missing and keeps existing objects as they are, even where their definition differs from the one
// here. That includes a track_fts made with older options, which only rebuildFullTextTable()
// replaces.
void LXTrack::createTable(vantordb::Database &db) {
    // This comes first because each index and trigger is declared ON track, and SQLite rejects
    // them while track does not exist. New rows get their uuid from uuid(), which the connection
    // must provide when a row is inserted without a uuid, since core SQLite has no such function.
    // Play and skip counts start at 0.
    db.execute(createTrackTable);
    // The indexes do not depend on one another, so their order in the array does not matter.
    for (const char *sql : createTrackIndexes) {
        db.execute(sql);
    }
    // Made empty and not filled. In a new library each track reaches it through
    // track_was_inserted, while tracks already present when the table is first made are copied in
    // only by rebuildFullTextTable().
    db.execute(createTrackFullTextTable);
    // track_was_inserted adds the track's full-text row and track_was_deleted removes it, both
    // under the track's rowid. Those two, and track_was_updated, which fires on a change to any
    // column, set needs_update on every smart playlist that updates automatically. The title
    // trigger compares with IS NOT, so a change to or from NULL also reaches track_fts. The id
    // triggers use != because their columns are NOT NULL. On delete, the track's artist, album
    // artist, album, composer and genre rows are removed if no other track still refers to them.
    for (const char *sql : createTrackTriggers) {
        // Albums are keyed by (title, artist_id), with a missing title stored as '', which
        // iif(length(...) == 0, NULL, ...) turns back into NULL when a name is copied onto a
        // track; the other names get the same treatment. A change to part_of_compilation,
        // artist_id or album_artist_id may change apparent_album_artist_id, so the album for that
        // pair is inserted if absent and album_id is pointed at it. For example, a non-compilation
        // track of album 'X' with no album artist name whose artist_id goes from 7 to 8 moves from
        // album ('X', 7) to ('X', 8). Because these are AFTER triggers, the unused checks already
        // see this track under its new ids.
        db.execute(sql);
    }
}
