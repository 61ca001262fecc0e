#include "tests/library/support/LibraryFixture.h"

#include "database/DatabaseError.h"
#include "database/DatabaseQueue.h"
#include "database/SQLiteError.h"

#include "library/LXLibraryNames.h"

#include "platform/foundation/NotificationCenter.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ios>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

using vantordb::Database;

namespace {

// Every object of the schema with its SQL, and every row of every ordinary table, as text; without the
// objects whose names begin with `leftOut` and without the schema's version, when given.
std::string dump(Database &db, const std::string &leftOut = {}) {
    std::ostringstream out;
    std::vector<std::string> tables;
    db.results("SELECT type, name, ifnull(sql, '') FROM sqlite_schema ORDER BY type, name;",
               [&](const vantordb::Row &row) {
                   // A prefix such as track_fts also leaves out the full-text table's shadow
                   // tables, since SQLite names those after the table.
                   if (!leftOut.empty() && row.value<std::string>(1).starts_with(leftOut)) {
                       return;
                   }
                   out << row.value<std::string>(0) << ' ' << row.value<std::string>(1) << '\n'
                       << row.value<std::string>(2) << '\n';
                   // Virtual tables are also listed with type "table", so their rows are dumped
                   // unless the prefix leaves them out.
                   if (row.value<std::string>(0) == "table") {
                       tables.push_back(row.value<std::string>(1));
                   }
               });
    for (const std::string &table : tables) {
        // Ordering by the first column keeps the text the same between two dumps of unchanged
        // data; the table name is quoted into the SQL as it comes from the schema.
        db.results("SELECT * FROM \"" + table + "\" ORDER BY 1;", [&](const vantordb::Row &row) {
            out << table << ':';
            for (std::int64_t column = 0; column < row.columnCount(); ++column) {
                out << ' ' << row.databaseValue(column).description();
            }
            out << '\n';
        });
    }
    for (const char *pragma : {"PRAGMA journal_mode;", "PRAGMA application_id;", "PRAGMA user_version;"}) {
        if (leftOut.empty() || std::string_view(pragma) != "PRAGMA user_version;") {
            out << pragma << ' ' << db.prepare(pragma)->front().description() << '\n';
        }
    }
    return out.str();
}

// Whether a connection of its own can take the file out of WAL mode, which SQLite allows only while no
// other connection has it open.
bool fileIsFree(const foundation::URL &url) {
    Database db(url, false);
    try {
        return db.prepare("PRAGMA journal_mode = DELETE;")->front<std::string>() == "delete";
    } catch (const vantordb::SQLiteError &) {
        return false;
    }
}

class LibraryFileTest : public CollectionTest {};

TEST_F(LibraryFileTest, AFreshFileIsInWALModeWithTheApplicationIDAndTheSeeds) {
    sync([](Database &db) {
        EXPECT_EQ(db.prepare("PRAGMA journal_mode;")->front<std::string>(), "wal");
        // The expected number is the application ID the set-up writes.
        EXPECT_EQ(db.prepare("PRAGMA application_id;")->front<std::int64_t>(), 1819634805);
        EXPECT_TRUE(db.enforcesForeignKeyConstraints());
        std::map<std::string, std::string> seeds;
        db.results("SELECT key, value, typeof(value) FROM lyrafon;", [&](const vantordb::Row &row) {
            // Every seed value must be stored as text, even when it looks like a number.
            EXPECT_EQ(row.value<std::string>(2), "text");
            seeds[row.value<std::string>(0)] = row.value<std::string>(1);
        });
        // Exactly these two seeds: an extra or missing key fails the comparison.
        EXPECT_EQ(seeds, (std::map<std::string, std::string>{{"last_fs_event_id", "-1"}, {"play_time", "0"}}));
    });
}

TEST_F(LibraryFileTest, OpeningAnExistingLibraryChangesNothing) {
    write([](Database &db) {
        const std::int64_t track = insertTrack(db, {.url = "file:///a.flac",
                                                    .title = "A",
                                                    .artist = "Artist",
                                                    .albumTitle = "Album",
                                                    .composer = "C",
                                                    .genre = "G"});
        db.execute("INSERT INTO play_count (track_id, date) VALUES (?1, 10);", {vantordb::DatabaseValue(track)});
        // Adding 42 to the text "0" yields a number, which the expected rows below show stored
        // back as text "42".
        db.execute("UPDATE lyrafon SET value = value + ?1 WHERE key = ?2;",
                   {vantordb::DatabaseValue(42), vantordb::DatabaseValue("play_time")});
        db.execute("UPDATE lyrafon SET value = ?1 WHERE key = ?2;",
                   {vantordb::DatabaseValue(12345), vantordb::DatabaseValue("last_fs_event_id")});
    });
    const std::string before = sync([](Database &db) { return dump(db); });

    // A second collection on the same file while the fixture's collection keeps it open; opening
    // it must not rewrite anything the dump can see.
    const auto reopened = std::make_shared<LXCollection>();
    reopened->open(libraryURL());
    const std::string after = reopened->databaseQueue()->sync([](Database &db) { return dump(db); });
    EXPECT_EQ(before, after);
    // Row 1 is play_time and row 2 is last_fs_event_id, each holding the value written above as
    // text.
    EXPECT_THAT(after, ::testing::HasSubstr("lyrafon: .integer(1) .text(\"play_time\") .text(\"42\")\n"
                                            "lyrafon: .integer(2) .text(\"last_fs_event_id\") .text(\"12345\")\n"));
}

// The full-text table as a library written before schema versions has it: no indexed prefixes, version 0.
constexpr const char *unversionedFullTextTable =
    "CREATE VIRTUAL TABLE track_fts USING fts5(title, artist, album_artist, album, composer, genre, uuid UNINDEXED);";

// What the full-text index answers: the matches of some queries in rank order, with their ranks.
std::string searches(Database &db) {
    std::ostringstream out;
    // The hexadecimal float prints every bit of each rank, so any change in tokenising or
    // weighting shows up as a changed line.
    for (const char *query : {"\"a\"*", "\"c\"*", "\"cafe\"*", "\"Artist\"*", "\"x\"*", "genre:G", "\"ü\"*"}) {
        db.execute("SELECT rowid, rank FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rank;",
                   {vantordb::DatabaseValue(query)}, [&](const vantordb::Row &row) {
                       // Every bit of the rank.
                       out << query << ' ' << row.value<std::int64_t>(0) << ' ' << std::hexfloat << row.value<double>(1)
                           << std::defaultfloat << '\n';
                   });
    }
    // The stored column values are added too, so the answers also cover what the index holds
    // beyond its matches.
    db.results("SELECT * FROM track_fts ORDER BY rowid;", [&](const vantordb::Row &row) {
        for (std::int64_t column = 0; column < row.columnCount(); ++column) {
            out << ' ' << row.databaseValue(column).description();
        }
        out << '\n';
    });
    return out.str();
}

TEST_F(LibraryFileTest, ALibraryWrittenBeforeSchemaVersionsIsUpgradedOnceAndReadsTheSame) {
    // A library as the code without schema versions wrote it.
    write([](Database &db) {
        for (const TrackSpec &track : std::vector<TrackSpec>{
                 {.url = "file:///a.flac", .title = "A cafe", .artist = "Artist", .albumTitle = "Album", .genre = "G"},
                 {.url = "file:///b.flac", .title = "Cafe\xcc\x81 au lait", .artist = "Artist", .albumTitle = "Album"},
                 {.url = "file:///c.flac", .title = std::nullopt, .artist = "", .albumTitle = "", .composer = "Cafe"},
                 {.url = "file:///d.flac",
                 .title = "",
                 .artist = "über",
                 .albumTitle = "Compilation",
                 .albumArtist = "Various",
                 .compilation = true},
                 {.url = "file:///e.flac", .title = "A a a cafe café", .artist = "artist", .albumTitle = "Album"}}) {
            insertTrack(db, track);
        }
        db.execute("INSERT INTO playlist (title) VALUES ('List');");
        // The table is rebuilt without indexed prefixes and refilled from the track rows, with the
        // uuid column left out of the insert, then marked version 0.
        db.execute("DROP TABLE track_fts;");
        db.execute(unversionedFullTextTable);
        db.execute("INSERT INTO track_fts (rowid, title, artist, album_artist, album, composer, genre) "
                   "SELECT id, title, artist_name, album_artist_name, album_title, composer_name, genre_name "
                   "  FROM track;");
        db.execute("PRAGMA user_version = 0;");
    });
    // The full-text table is left out because the upgrade is expected to change its SQL;
    // everything else must stay byte for byte the same.
    const std::string before = sync([](Database &db) { return dump(db, "track_fts"); });
    const std::string answers = sync([](Database &db) { return searches(db); });
    // Guards against a vacuous comparison: the searches must find at least the "cafe" matches
    // before the upgrade.
    ASSERT_THAT(answers, ::testing::HasSubstr("\"cafe\"* "));

    const auto upgraded = std::make_shared<LXCollection>();
    upgraded->open(libraryURL());
    upgraded->databaseQueue()->sync([&](Database &db) {
        EXPECT_EQ(db.prepare("PRAGMA user_version;")->front<std::int64_t>(), LXCollection::schemaVersion);
        EXPECT_THAT(db.prepare("SELECT sql FROM sqlite_schema WHERE name = 'track_fts';")->front<std::string>(),
                    ::testing::HasSubstr("prefix='1 2'"));
        EXPECT_EQ(dump(db, "track_fts"), before);
        EXPECT_EQ(searches(db), answers);
    });
    // A full dump, this time including the full-text table, taken as the baseline for the second
    // opening.
    const std::string afterUpgrade = upgraded->databaseQueue()->sync([](Database &db) { return dump(db); });

    // Once only: the next opening finds the current version and changes nothing.
    const auto reopened = std::make_shared<LXCollection>();
    reopened->open(libraryURL());
    EXPECT_EQ(reopened->databaseQueue()->sync([](Database &db) { return dump(db); }), afterUpgrade);

    // The triggers keep the new table as they kept the old one.
    reopened->performSynchronousTransaction([](Database &db) {
        db.execute("UPDATE track SET title = 'Xylophone' WHERE url = 'file:///a.flac';");
        return Database::TransactionCompletion::commit;
    });
    reopened->databaseQueue()->sync([](Database &db) {
        // After the title change to Xylophone, exactly one track matches a prefix search for x.
        EXPECT_EQ(count(db, "SELECT count(*) FROM track_fts WHERE track_fts MATCH '\"x\"*';"), 1);
    });
}

// The tracks whose full-text row matches the query, by id.
std::vector<std::int64_t> matching(Database &db, const std::string &query) {
    std::vector<std::int64_t> ids;
    db.execute("SELECT rowid FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rowid;", {vantordb::DatabaseValue(query)},
               [&](const vantordb::Row &row) { ids.push_back(row.value<std::int64_t>(0)); });
    return ids;
}

// A renamed album, artist, composer or genre is found by its new name, in the column of each track that shows
// it, and no longer by the old one.
TEST_F(LibraryFileTest, RenamedAlbumsArtistsComposersAndGenresAreSearchedByTheirNewNames) {
    // The cases run in order on one library, so each rename applies on top of the ones before it.
    struct Case {
        const char *rename;
        const char *query;
        std::vector<std::int64_t> tracks;
    };
    write([](Database &db) {
        insertTrack(
            db,
            {.url = "file:///a.flac", .artist = "Ann", .albumTitle = "First", .composer = "Cole", .genre = "Gospel"});
        insertTrack(db, {.url = "file:///b.flac", .artist = "Ann", .albumTitle = "Second", .albumArtist = "Bo"});
        insertTrack(db, {.url = "file:///c.flac", .artist = "Bo", .albumTitle = "First", .composer = "Cole"});
    });
    for (const Case &each : std::vector<Case>{
             {"UPDATE album SET title = 'Zephyr' WHERE title = 'First';", "album:zephyr", {1, 3}},
             {"UPDATE artist SET name = 'Quill' WHERE name = 'Ann';", "artist:quill", {1, 2}},
             {"UPDATE artist SET name = 'Vex' WHERE name = 'Bo';", "album_artist:vex OR artist:vex", {2, 3}},
             {"UPDATE composer SET name = 'Wren' WHERE name = 'Cole';", "composer:wren", {1, 3}},
             {"UPDATE genre SET name = 'Yodel' WHERE name = 'Gospel';", "genre:yodel", {1}},
             {"UPDATE album SET title = '' WHERE title = 'Second';", "album:second", {}},
         }) {
        SCOPED_TRACE(each.rename);
        write([&](Database &db) { db.execute(each.rename); });
        sync([&](Database &db) { EXPECT_EQ(matching(db, each.query), each.tracks); });
    }
    sync([](Database &db) {
        // After all the renames, none of the old names matches any track in its column.
        for (const char *old : {"album:first", "artist:ann", "album_artist:bo", "composer:cole", "genre:gospel"}) {
            EXPECT_EQ(matching(db, old), std::vector<std::int64_t>{}) << old;
        }
    });
}

// A library of version 1 kept the old names in its full-text rows: opened, its triggers and rows are made
// good once, and later renames follow.
TEST_F(LibraryFileTest, ALibraryOfVersionOneGetsTheNamesItsTracksShowIntoTheFullTextTable) {
    write([](Database &db) {
        insertTrack(db, {.url = "file:///a.flac", .title = "Song", .artist = "Ann", .albumTitle = "First"});
        insertTrack(db, {.url = "file:///b.flac", .title = "Tune", .artist = "Bo", .albumTitle = "Other"});
        // The album trigger as version 1 had it, and a rename made under it.
        db.execute("DROP TRIGGER album_title_was_updated;");
        // This trigger copies the new title into track.album_title only, so the full-text row
        // keeps the old title, as the assertion after it confirms.
        db.execute(R"sql(CREATE TRIGGER album_title_was_updated
AFTER UPDATE OF title ON album WHEN new.title != old.title
BEGIN
    UPDATE track
       SET album_title = iif(length(new.title) == 0, NULL, new.title)
     WHERE album_id = new.id;
END;)sql");
        db.execute("UPDATE album SET title = 'Zephyr' WHERE title = 'First';");
        db.execute("PRAGMA user_version = 1;");
    });
    // Checks that the test library really is out of step before opening it.
    sync([](Database &db) { ASSERT_EQ(matching(db, "album:zephyr"), std::vector<std::int64_t>{}); });

    const auto upgraded = std::make_shared<LXCollection>();
    upgraded->open(libraryURL());
    upgraded->databaseQueue()->sync([](Database &db) {
        // Opening moves the file from version 1 to version 2.
        EXPECT_EQ(db.prepare("PRAGMA user_version;")->front<std::int64_t>(), 2);
        EXPECT_EQ(matching(db, "album:zephyr"), std::vector<std::int64_t>{1});
        EXPECT_EQ(matching(db, "album:first"), std::vector<std::int64_t>{});
        // Rebuilding the rows keeps the titles searchable, including by their first two letters.
        EXPECT_EQ(matching(db, "\"tu\"* OR \"so\"*"), (std::vector<std::int64_t>{1, 2}));
    });
    upgraded->performSynchronousTransaction([](Database &db) {
        // A rename after the upgrade goes through the replaced trigger, which must now reach the
        // full-text table.
        db.execute("UPDATE album SET title = 'Yarrow' WHERE title = 'Other';");
        return Database::TransactionCompletion::commit;
    });
    upgraded->databaseQueue()->sync(
        [](Database &db) { EXPECT_EQ(matching(db, "album:yarrow"), std::vector<std::int64_t>{2}); });
}

TEST_F(LibraryFileTest, AConnectionThatCannotUseWALEndsTheSetUpWithAnError) {
    // An in-memory SQLite database cannot switch to WAL mode, so the set-up's first requirement
    // fails.
    Database inMemory(true);
    try {
        collection->configureDatabase(inMemory);
        FAIL() << "the set-up went on without WAL";
    } catch (const vantordb::DatabaseError &error) {
        EXPECT_EQ(error.message(), "Unable to set SQLite journaling mode to WAL");
    }
    // No schema object exists afterwards, so the set-up checks WAL before creating anything.
    EXPECT_EQ(count(inMemory, "SELECT count(*) FROM sqlite_schema;"), 0);
}

TEST_F(LibraryFileTest, AFileThatCannotBeOpenedFailsTheOpening) {
    const auto other = std::make_shared<LXCollection>();
    // The folder does not exist, so SQLite cannot create the file. The failed opening leaves the
    // collection with no queue.
    EXPECT_THROW(other->open(directory.url("missing folder/Lyrafon Library.sqlite")), vantordb::SQLiteError);
    EXPECT_EQ(other->databaseQueue(), nullptr);
}

// The owner's release is the last one although the announcement of a change is still being posted: its
// observers, held up here, run after the collection has gone, and whatever opens the file next (a collection
// opened again, another program) finds it free.
TEST_F(LibraryFileTest, ReleasingTheCollectionClosesTheFileWhileAChangeIsStillAnnounced) {
    std::mutex mutex;
    std::condition_variable changed;
    bool announcing = false;
    bool released = false;
    // The observer runs on the thread posting the change and blocks there until the test sets
    // released, which keeps the announcement in progress.
    const foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
        LXCollectionChanged(), collection.get(), [&](const foundation::Notification &) {
            std::unique_lock lock(mutex);
            announcing = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
    write([](Database &db) { db.execute("INSERT INTO playlist (title) VALUES ('P');"); });
    {
        std::unique_lock lock(mutex);
        // Waits at most 30 seconds for the announcement to start, so a change that is never
        // announced fails instead of hanging.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return announcing; }));
    }
    // Drops the last owning reference while the observer is still blocked in the announcement.
    collection.reset();
    EXPECT_TRUE(fileIsFree(libraryURL()));
    {
        std::lock_guard lock(mutex);
        // Set under the lock and then notified, so the blocked observer sees the flag and returns.
        released = true;
    }
    changed.notify_all();
}

// Work still queued on the collection's queue holds its connection: the release waits for it.
TEST_F(LibraryFileTest, ReleasingTheCollectionClosesTheFileOnceTheWorkQueuedOnItHasRun) {
    std::atomic<bool> running{false};
    // The transaction signals that it has started and then sleeps, so the release below happens
    // while it is still running.
    collection->performAsynchronousTransaction([&](Database &db) {
        running = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        db.execute("INSERT INTO playlist (title) VALUES ('P');");
        return Database::TransactionCompletion::commit;
    });
    // Spins until the queued work has begun; releasing before that would not test work already in
    // flight.
    while (!running) {
        std::this_thread::yield();
    }
    collection.reset();
    EXPECT_TRUE(fileIsFree(libraryURL()));
}

// A stand-in for a window's library: its own working database on a queue of its own.
struct WorkingDatabase {
    WorkingDatabase(const TemporaryDirectory &directory, const std::string &name)
        : queue(std::make_shared<vantordb::DatabaseQueue>(directory.url(name), "org.lyrafon.Lyrafon.Library")) {
        // Gives each working database a table with a known row to read through the attachment.
        queue->sync(
            [](Database &db) { db.execute("CREATE TABLE selection (id INTEGER PRIMARY KEY, track_id INTEGER);"); });
    }
    std::shared_ptr<vantordb::DatabaseQueue> queue;
};

TEST_F(LibraryFileTest, ALibraryWhosePathHoldsASingleQuoteAttachesReadOnly) {
    // Single quotes in both the folder and the file name must survive being put into the attach
    // statement.
    TemporaryDirectory quoted("it's a library-");
    WorkingDatabase library(quoted, "O'Brien's working.sqlite");
    library.queue->sync([](Database &db) { db.execute("INSERT INTO selection (track_id) VALUES (7);"); });

    collection->attach(*library.queue, "0123abcd");
    sync([](Database &db) {
        // count reads the query's single value as a number, so the one stored track_id comes back
        // as 7.
        EXPECT_EQ(count(db, "SELECT track_id FROM '0123abcd'.selection;"), 7);
        // The attachment is read-only, so writing through it must fail.
        EXPECT_THROW(db.execute("INSERT INTO '0123abcd'.selection (track_id) VALUES (8);"), vantordb::SQLiteError);
        LXCollection::detachStatement(db, "0123abcd");
        // Once detached, the schema name no longer resolves.
        EXPECT_THROW(db.execute("SELECT * FROM '0123abcd'.selection;"), vantordb::SQLiteError);
    });
}

TEST_F(LibraryFileTest, TheEleventhAttachmentFailsUntilAnotherLibraryDetaches) {
    std::vector<WorkingDatabase> libraries;
    // Eleven working databases, one more than SQLite attaches to a connection by default.
    for (int index = 0; index < 11; ++index) {
        libraries.emplace_back(directory, "library" + std::to_string(index) + ".sqlite");
    }
    for (int index = 0; index < 10; ++index) {
        collection->attach(*libraries[index].queue, "library" + std::to_string(index));
    }
    try {
        collection->attach(*libraries[10].queue, "library10");
        FAIL() << "an eleventh database was attached";
    } catch (const vantordb::SQLiteError &error) {
        EXPECT_EQ(error.details(), "too many attached databases - max 10");
    }
    // Detaching any one library frees a slot, and the eleventh attachment then succeeds.
    sync([](Database &db) { LXCollection::detachStatement(db, "library3"); });
    collection->attach(*libraries[10].queue, "library10");
}

TEST_F(LibraryFileTest, ALibraryIdentifierThatIsNoIdentifierIsRefusedBeforeAnySQLRuns) {
    sync([](Database &db) {
        // The empty name, a name carrying quotes and SQL, and a name with a space must all be
        // refused.
        for (const std::string identifier : {"", "x'; DROP TABLE track; --", "a b"}) {
            EXPECT_THROW(LXCollection::attachStatement(db, "file:/tmp/x.sqlite?mode=ro", identifier),
                         vantordb::DatabaseError)
                << identifier;
        }
        // The track table still exists and is empty, so none of the SQL in the refused names ran.
        EXPECT_EQ(count(db, "SELECT count(*) FROM track;"), 0);
    });
}

TEST_F(LibraryFileTest, PlaylistsAreListedBySortTitleElseTitleWithTheEmptyTitleLast) {
    write([](Database &db) {
        // Zebra sorts by its sort title Aardvark, the others by title, and the empty title goes
        // last.
        db.execute("INSERT INTO playlist (title, sort_title) VALUES ('', NULL), ('Zebra', 'Aardvark'), "
                   "('Beta', NULL), ('Alpha', NULL);");
    });
    std::vector<LXPlaylist> playlists;
    sync([&](Database &db) { LXCollection::allPlaylistsSortedByTitle(db, playlists); });
    std::vector<std::string> titles;
    for (const LXPlaylist &playlist : playlists) {
        titles.push_back(playlist.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Zebra", "Alpha", "Beta", ""}));
}

TEST_F(LibraryFileTest, TheDeletionBlocksDeleteTheListedRows) {
    std::int64_t first = 0;
    std::int64_t second = 0;
    write([&](Database &db) {
        first = insertTrack(db, {.url = "file:///1.flac", .artist = "A", .composer = "", .genre = ""});
        second = insertTrack(db, {.url = "file:///2.flac", .artist = "A", .composer = "", .genre = ""});
        insertTrack(db, {.url = "file:///3.flac", .artist = "A", .composer = "", .genre = ""});
        db.execute("INSERT INTO playlist (title) VALUES ('P'), ('Q');");
        // Two identical entries for track 3 in playlist 1, so deleting entry 1 must leave entry 2.
        db.execute("INSERT INTO playlist_entry (track_id, playlist_id) VALUES (3, 1), (3, 1);");
        db.execute("INSERT INTO smart_playlist (title, maximum_results, selection_criterion) VALUES ('S', 1, 1);");
    });
    write([&](Database &db) {
        LXCollection::deleteTracks({first}, db);
        // This deletion takes an SQL query that lists the ids, here a SELECT of the one id.
        LXCollection::deleteTracksInList("SELECT " + std::to_string(second), db);
        LXCollection::deletePlaylistEntries({1}, db);
        LXCollection::deletePlaylists({2}, db);
        LXCollection::deleteSmartPlaylists({1}, db);
    });
    sync([](Database &db) {
        // Tracks 1 and 2 are gone by the two different routes, and only track 3 remains.
        EXPECT_EQ(count(db, "SELECT group_concat(id) FROM track;"), 3);
        EXPECT_EQ(count(db, "SELECT group_concat(id) FROM playlist_entry;"), 2);
        EXPECT_EQ(count(db, "SELECT group_concat(id) FROM playlist;"), 1);
        EXPECT_EQ(count(db, "SELECT count(*) FROM smart_playlist;"), 0);
    });
}

} // namespace
