/*
 * Checks that the collection schema's triggers and check constraints keep derived data in step
 * with the rows it comes from. Deleting a track removes its dependent rows and the artists,
 * composers, genres and albums it leaves unused. Play and skip rows keep the track's statistics,
 * reference changes reach the full-text index, and track changes flag smart playlists. Each test
 * runs its statements in lambdas handed to the fixture's write and sync. TriggerTest adds two
 * readers, one for the index and one for a name table, so expectations compare plain vectors.
 */
#include "tests/library/support/LibraryFixture.h"

#include "database/SQLiteError.h"

#include <gmock/gmock.h>

using vantordb::Database;
using vantordb::DatabaseValue;

namespace {

class TriggerTest : public CollectionTest {
protected:
    // The ids of the tracks whose full-text row matches.
    std::vector<std::int64_t> search(const std::string &query) {
        return sync([&](Database &db) {
            const std::shared_ptr<vantordb::Statement> statement =
                db.prepare("SELECT rowid FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rowid;");
            statement->bind(query, 1);
            return statement->column<std::int64_t>(0);
        });
    }

    std::vector<std::string> names(const std::string &table) {
        return sync([&](Database &db) {
            // The table name is pasted into the SQL, so only the fixed names the tests pass belong
            // here; sorting by name puts the empty name first, as in {"", "Other"}.
            return db.prepare("SELECT name FROM " + table + " ORDER BY name;")->column<std::string>(0);
        });
    }
};

TEST_F(TriggerTest, DeletingATrackTakesEverythingThatDependsOnItAndTheOrphansWithIt) {
    std::int64_t doomed = 0;
    write([&](Database &db) {
        // Every name on this track is used by no other track, so removing it must leave them all
        // orphaned.
        doomed = insertTrack(db, {.url = "file:///doomed.flac",
                                  .title = "Doomed",
                                  .artist = "Lonely",
                                  .albumTitle = "Alone",
                                  .albumArtist = "Owner",
                                  .composer = "Solo Composer",
                                  .genre = "Rare Genre"});
        // The kept track has an empty composer and genre, which is why "" is still listed in those
        // tables at the end.
        const std::int64_t kept = insertTrack(db, {.url = "file:///kept.flac",
                                                   .title = "Kept",
                                                   .artist = "Other",
                                                   .albumTitle = "Other Album",
                                                   .composer = "",
                                                   .genre = ""});
        // Image 1 belongs to the doomed track only; image 2 is shared with the kept track through
        // the artwork rows below.
        db.execute("INSERT INTO image (hash, data, thumbnail_data) VALUES (1, x'01', x'01'), (2, x'02', x'02');");
        db.execute("INSERT INTO artwork (track_id, image_id) VALUES (?1, 1), (?1, 2), (?2, 2);",
                   {DatabaseValue(doomed), DatabaseValue(kept)});
        // Two play rows for the same track: the deletion has to remove duplicates too.
        db.execute("INSERT INTO play_count (track_id) VALUES (?1), (?1);", {DatabaseValue(doomed)});
        db.execute("INSERT INTO skip_count (track_id) VALUES (?1);", {DatabaseValue(doomed)});
        db.execute("INSERT INTO playlist (title) VALUES ('P');");
        db.execute("INSERT INTO playlist_entry (track_id, playlist_id) VALUES (?1, 1), (?1, 1), (?2, 1);",
                   {DatabaseValue(doomed), DatabaseValue(kept)});
        db.execute("INSERT INTO smart_playlist (title, maximum_results, selection_criterion, automatically_updates) "
                   "VALUES ('S', 5, 1, TRUE);");
        db.execute("INSERT INTO smart_playlist_entry (track_id, smart_playlist_id) VALUES (?1, 1), (?2, 1);",
                   {DatabaseValue(doomed), DatabaseValue(kept)});
        // Clearing the flags after setup means the needs_update checked later can only have been
        // set by the deletion itself.
        db.execute("UPDATE smart_playlist SET needs_update = FALSE;");
    });

    write([&](Database &db) { LXCollection::deleteTracks({doomed}, db); });

    sync([&](Database &db) {
        // Each query binds the doomed id as ?1, so one helper counts leftovers in any table.
        const auto countFor = [&](const std::string &sql) {
            const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
            statement->bind(doomed, 1);
            return statement->front<std::int64_t>();
        };
        for (const char *table : {"artwork", "play_count", "skip_count", "playlist_entry", "smart_playlist_entry"}) {
            EXPECT_EQ(countFor(std::string("SELECT count(*) FROM ") + table + " WHERE track_id = ?1;"), 0) << table;
        }
        EXPECT_EQ(countFor("SELECT count(*) FROM track_fts WHERE rowid = ?1;"), 0);
        EXPECT_EQ(count(db, "SELECT count(*) FROM playlist_entry;"), 1);
        // The concatenated hashes read as 2 only when image 1 went and image 2 remained.
        EXPECT_EQ(count(db, "SELECT group_concat(hash) FROM image;"), 2) << "the shared image stays";
        EXPECT_EQ(count(db, "SELECT needs_update FROM smart_playlist;"), 1);
        // The album "Alone" had only the doomed track, so it goes with it.
        EXPECT_EQ(count(db, "SELECT count(*) FROM album WHERE title = 'Alone';"), 0);
    });
    EXPECT_EQ(names("artist"), (std::vector<std::string>{"", "Other"}));
    EXPECT_EQ(names("composer"), (std::vector<std::string>{""}));
    EXPECT_EQ(names("genre"), (std::vector<std::string>{""}));
}

// One row of expectations; an absent albumArtist means the track is inserted without one.
struct ApparentArtistCase {
    std::optional<std::string> albumArtist;
    bool compilation;
    const char *apparentArtist;
    const char *apparentAlbumArtist;
};

TEST_F(TriggerTest, TheApparentArtistsFollowTheCompilationFlagAndTheAlbumArtistName) {
    // Without an album artist, the track artist stands for both. With one and no compilation flag,
    // the album artist stands for both. A compilation keeps the track artist per track, and a
    // compilation without an album artist gets the empty-named album artist.
    const ApparentArtistCase cases[] = {
        {std::nullopt, false, "Track Artist", "Track Artist"},
        {"Album Artist", false, "Album Artist", "Album Artist"},
        {"Album Artist", true, "Track Artist", "Album Artist"},
        {std::nullopt, true, "Track Artist", ""},
    };
    int index = 0;
    for (const ApparentArtistCase &testCase : cases) {
        // A different URL per case labels the failure messages.
        const std::string url = "file:///" + std::to_string(index++) + ".flac";
        sync([&](Database &db) {
            db.transaction([&](Database &db) {
                const std::int64_t track = insertTrack(db, {.url = url,
                                                            .artist = "Track Artist",
                                                            .albumArtist = testCase.albumArtist,
                                                            .composer = "",
                                                            .genre = "",
                                                            .compilation = testCase.compilation});
                const std::shared_ptr<vantordb::Statement> statement =
                    db.prepare("SELECT a.name, b.name FROM track JOIN artist a ON a.id = apparent_artist_id "
                               "JOIN artist b ON b.id = apparent_album_artist_id WHERE track.id = ?1;");
                statement->bind(track, 1);
                // Dereferences the first row directly: the joins have to find both artists, or
                // this reads past the result.
                const vantordb::Row row = *statement->nextRow();
                EXPECT_EQ(row.value<std::string>(0), testCase.apparentArtist) << url;
                EXPECT_EQ(row.value<std::string>(1), testCase.apparentAlbumArtist) << url;
                // Rolling back undoes the insert and whatever its triggers created, so each case
                // starts from the same empty library.
                return Database::TransactionCompletion::rollback;
            });
        });
    }
}

TEST_F(TriggerTest, TheCheckConstraintsRejectAnEmptyRegionAndASmartPlaylistWithoutRule) {
    write([](Database &db) { insertTrack(db, {.url = "file:///t.flac", .artist = "A", .composer = "", .genre = ""}); });
    struct Case {
        const char *sql;
        bool accepted;
    };
    // A playback region is accepted when either end is NULL or the start is below the stop: 2 and
    // 3 pass, while 3 and 3 or 4 and 3 fail. A smart playlist needs either a predicate or a
    // selection criterion; a maximum on its own is rejected.
    const Case cases[] = {
        {"UPDATE track SET playback_start_time = NULL, playback_stop_time = 3;", true},
        {"UPDATE track SET playback_start_time = 2, playback_stop_time = NULL;", true},
        {"UPDATE track SET playback_start_time = 2, playback_stop_time = 3;", true},
        {"UPDATE track SET playback_start_time = 3, playback_stop_time = 3;", false},
        {"UPDATE track SET playback_start_time = 4, playback_stop_time = 3;", false},
        {"INSERT INTO smart_playlist (title) VALUES ('no rule');", false},
        {"INSERT INTO smart_playlist (title, maximum_results) VALUES ('limit only', 3);", false},
        {"INSERT INTO smart_playlist (title, maximum_results, selection_criterion) VALUES ('limit', 3, 2);", true},
        {"INSERT INTO smart_playlist (title, predicate) VALUES ('predicate', x'00');", true},
    };
    for (const Case &testCase : cases) {
        sync([&](Database &db) {
            if (testCase.accepted) {
                EXPECT_NO_THROW(db.execute(testCase.sql)) << testCase.sql;
            } else {
                // A rejected statement has to fail with a constraint error in particular; if it
                // returns, ADD_FAILURE records that it was accepted.
                try {
                    db.execute(testCase.sql);
                    ADD_FAILURE() << "accepted: " << testCase.sql;
                } catch (const vantordb::SQLiteError &error) {
                    EXPECT_EQ(error.code().kind(), vantordb::SQLiteResult::Kind::constraint) << testCase.sql;
                }
            }
        });
    }
}

TEST_F(TriggerTest, ThePlayCountRowsKeepTheTracksFirstPlayedLastPlayedAndCount) {
    std::int64_t track = 0;
    write([&](Database &db) {
        track = insertTrack(db, {.url = "file:///t.flac", .artist = "A", .composer = "", .genre = ""});
    });
    // ifnull turns NULL into the text NULL, so the first date, last date and count compare as one
    // string.
    const auto statistics = [&] {
        return sync([&](Database &db) {
            const std::shared_ptr<vantordb::Statement> statement = db.prepare(
                "SELECT ifnull(first_played, 'NULL') || ' ' || ifnull(last_played, 'NULL') || ' ' || play_count "
                "FROM track WHERE id = ?1;");
            statement->bind(track, 1);
            return statement->front<std::string>();
        });
    };
    const auto run = [&](const std::string &sql) {
        write([&](Database &db) { db.execute(sql, {DatabaseValue(track)}); });
    };

    run("INSERT INTO play_count (track_id, date) VALUES (?1, 100.0);");
    EXPECT_EQ(statistics(), "100.0 100.0 1");
    run("INSERT INTO play_count (track_id, date) VALUES (?1, 50.0);");
    EXPECT_EQ(statistics(), "50.0 100.0 2");
    run("INSERT INTO play_count (track_id, date) VALUES (?1, 200.0);");
    EXPECT_EQ(statistics(), "50.0 200.0 3");
    // With dates 100, 50 and 200, moving 50 to 300 gives 100 as the first and 300 as the last: the
    // extremes follow the remaining rows, not only the row just changed.
    run("UPDATE play_count SET date = 300.0 WHERE date = 50.0 AND track_id = ?1;");
    EXPECT_EQ(statistics(), "100.0 300.0 3");
    run("DELETE FROM play_count WHERE date = 300.0 AND track_id = ?1;");
    EXPECT_EQ(statistics(), "100.0 200.0 2");
    // Removing every row brings both dates back to NULL and the count to 0.
    run("DELETE FROM play_count WHERE track_id = ?1;");
    EXPECT_EQ(statistics(), "NULL NULL 0");
}

TEST_F(TriggerTest, ASkipRowKeepsTheTracksLastSkippedAndCount) {
    write([](Database &db) {
        insertTrack(db, {.url = "file:///t.flac", .artist = "A", .composer = "", .genre = ""});
        // The rows are inserted out of date order, so last_skipped has to be the larger date (20),
        // not the last row written (10); id 1 is the only track's.
        db.execute("INSERT INTO skip_count (track_id, date) VALUES (1, 20.0), (1, 10.0);");
    });
    sync([](Database &db) {
        EXPECT_EQ(count(db, "SELECT last_skipped FROM track;"), 20);
        EXPECT_EQ(count(db, "SELECT skip_count FROM track;"), 2);
    });
}

TEST_F(TriggerTest, TheFullTextIndexFollowsEveryChangeOfATracksReferences) {
    std::int64_t track = 0;
    write([&](Database &db) {
        track = insertTrack(db, {.url = "file:///t.flac",
                                 .title = "Tune",
                                 .artist = "Oldartist",
                                 .albumTitle = "Oldalbum",
                                 .composer = "Oldcomposer",
                                 .genre = "Oldgenre"});
        // The target names exist before the updates below, which look their ids up by name.
        nameRow(db, "artist", "Newartist");
        nameRow(db, "artist", "Newalbumartist");
        nameRow(db, "composer", "Newcomposer");
        nameRow(db, "genre", "Newgenre");
    });
    const std::vector<std::int64_t> found{track};
    const std::vector<std::int64_t> none;
    // Every later check depends on the track being indexed at the start, so a miss here stops the
    // test.
    ASSERT_EQ(search("artist:Oldartist"), found);

    const auto update = [&](const std::string &sql) { write([&](Database &db) { db.execute(sql); }); };

    // Each id change moves the track's name into the index; the artist and album artist changes also move
    // the track to another album, whose change must reach the index as well.
    update("UPDATE track SET artist_id = (SELECT id FROM artist WHERE name = 'Newartist');");
    EXPECT_EQ(search("artist:Newartist"), found);
    EXPECT_EQ(search("artist:Oldartist"), none);
    // A change of artist leaves the album title in the index.
    EXPECT_EQ(search("album:Oldalbum"), found);
    const auto albumOwner = [&] {
        return sync([](Database &db) {
            return db
                .prepare("SELECT artist.name FROM track JOIN album ON album.id = album_id "
                         "JOIN artist ON artist.id = album.artist_id;")
                ->front<std::string>();
        });
    };
    // albumOwner reads the artist of the album the track now points to, which follows the changed
    // artist.
    EXPECT_EQ(albumOwner(), "Newartist");

    update("UPDATE track SET composer_id = (SELECT id FROM composer WHERE name = 'Newcomposer');");
    EXPECT_EQ(search("composer:Newcomposer"), found);
    EXPECT_EQ(search("composer:Oldcomposer"), none);

    update("UPDATE track SET genre_id = (SELECT id FROM genre WHERE name = 'Newgenre');");
    EXPECT_EQ(search("genre:Newgenre"), found);
    EXPECT_EQ(search("genre:Oldgenre"), none);

    update("UPDATE track SET album_artist_name = 'Newalbumartist', "
           "album_artist_id = (SELECT id FROM artist WHERE name = 'Newalbumartist');");
    EXPECT_EQ(search("album_artist:Newalbumartist"), found);
    EXPECT_EQ(albumOwner(), "Newalbumartist");
    EXPECT_EQ(search("album:Oldalbum"), found);
    // After both artist changes only one album remains: the ones that were left without tracks are
    // gone.
    sync([](Database &db) { EXPECT_EQ(count(db, "SELECT count(*) FROM album;"), 1) << "the albums left empty went"; });

    write([](Database &db) {
        // The new album is created directly, owned by Newartist, so the track can be pointed at
        // it.
        db.execute("INSERT INTO album (title, artist_id) SELECT 'Newalbum', id FROM artist WHERE name = 'Newartist';");
    });
    update("UPDATE track SET album_id = (SELECT id FROM album WHERE title = 'Newalbum');");
    EXPECT_EQ(search("album:Newalbum"), found);
    EXPECT_EQ(search("album:Oldalbum"), none);

    update("UPDATE track SET title = 'Melody';");
    EXPECT_EQ(search("title:Melody"), found);
    // None of the old terms, including the old title, are left anywhere in the track's indexed
    // text.
    EXPECT_EQ(search("Oldartist OR Oldcomposer OR Oldgenre OR Oldalbum OR Tune"), none);
}

TEST_F(TriggerTest, TheAlbumThatAnArtistChangeLeavesEmptyGoesWithItsArtist) {
    write([](Database &db) {
        insertTrack(db,
                    {.url = "file:///t.flac", .artist = "First", .albumTitle = "Record", .composer = "", .genre = ""});
        nameRow(db, "artist", "Second");
    });
    write([](Database &db) {
        // After this update the artist First has no track left, and the check below expects it to
        // be removed.
        db.execute("UPDATE track SET artist_id = (SELECT id FROM artist WHERE name = 'Second');");
    });
    sync([](Database &db) {
        EXPECT_EQ(count(db, "SELECT count(*) FROM artist WHERE name = 'First';"), 0);
        // Still one album after the change: the one artist's album was left empty and went, and
        // its artist is now Second.
        EXPECT_EQ(count(db, "SELECT count(*) FROM album;"), 1);
        // The copies of the names kept on the track and on the album follow the change.
        EXPECT_EQ(db.prepare("SELECT artist_name || '/' || album_title FROM track;")->front<std::string>(),
                  "Second/Record");
        EXPECT_EQ(db.prepare("SELECT artist_name FROM album;")->front<std::string>(), "Second");
    });
}

TEST_F(TriggerTest, RenamingAnArtistToTheEmptyNameStoresNullInItsCopies) {
    write([](Database &db) {
        insertTrack(db, {.url = "file:///t.flac",
                         .artist = "Named",
                         .albumTitle = "Record",
                         .albumArtist = "Named",
                         .composer = "",
                         .genre = ""});
    });
    // typeof gives null for a NULL copy; the sort name S is copied unchanged even though the name
    // is now empty.
    write([](Database &db) { db.execute("UPDATE artist SET name = '', sort_name = 'S' WHERE name = 'Named';"); });
    sync([](Database &db) {
        EXPECT_EQ(
            db.prepare("SELECT typeof(artist_name) || typeof(album_artist_name) || ' ' || artist_sort_name FROM track;")
                ->front<std::string>(),
            "nullnull S");
        EXPECT_EQ(db.prepare("SELECT typeof(artist_name) FROM album;")->front<std::string>(), "null");
    });
}

TEST_F(TriggerTest, TrackChangesFlagOnlyTheAutomaticallyUpdatingSmartPlaylists) {
    write([](Database &db) {
        // One playlist updates automatically, one does not and one leaves the flag NULL; only the
        // first is expected to be flagged.
        db.execute("INSERT INTO smart_playlist (title, predicate, automatically_updates) VALUES ('auto', x'00', TRUE), "
                   "('manual', x'00', FALSE), ('unset', x'00', NULL);");
    });
    // Reads the flags in id order and then clears them, so each step below sees only what its own
    // change set; "100" means only the automatic playlist was flagged.
    const auto flagged = [&] {
        return sync([](Database &db) {
            const std::string flags =
                db.prepare("SELECT group_concat(needs_update, '') FROM smart_playlist ORDER BY id;")
                    ->front<std::string>();
            db.execute("UPDATE smart_playlist SET needs_update = FALSE;");
            return flags;
        });
    };
    write([](Database &db) { insertTrack(db, {.url = "file:///t.flac", .artist = "A", .composer = "", .genre = ""}); });
    EXPECT_EQ(flagged(), "100");
    // An update that changes no value still counts as a track change.
    write([](Database &db) { db.execute("UPDATE track SET play_count = play_count;"); });
    EXPECT_EQ(flagged(), "100");
    // Changing the playlists' predicate also leaves just the automatic one flagged.
    write([](Database &db) { db.execute("UPDATE smart_playlist SET predicate = x'01';"); });
    EXPECT_EQ(flagged(), "100");
    // Deleting tracks flags the automatic playlist as inserting and updating do.
    write([](Database &db) { db.execute("DELETE FROM track;"); });
    EXPECT_EQ(flagged(), "100");
}

TEST_F(TriggerTest, TwoImagesWithTheSameHashCannotBothBeStored) {
    sync([](Database &db) {
        db.execute("INSERT INTO image (hash, data, thumbnail_data) VALUES (-5, x'01', x'01');");
        // Same hash, different thumbnail: the uniqueness is on the hash alone, and the second
        // insert must throw.
        EXPECT_THROW(db.execute("INSERT INTO image (hash, data, thumbnail_data) VALUES (-5, x'01', x'02');"),
                     vantordb::SQLiteError);
    });
}

} // namespace
