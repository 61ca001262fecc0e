/*
 * Builds the collection described below for every source test. SetUp adds the nine tracks, numbers
 * them, writes two playlists and two smart playlists, and reads back the album and artist ids the
 * tests compare against. It then creates the library over the collection, settles it and takes its
 * database queue. The ids are kept in fields so that tests name tracks, entries, albums and
 * artists by letter. fillSortedTable replaces one of the library's sorted tables with ids in a
 * chosen order, makeSortedLists applies it to all three, and item and entryItem build the items
 * the sources return.
 */
#pragma once

#include "tests/library/window/WindowFixture.h"

#include "library/LXPlayableItem.h"

#include <cstdint>
#include <memory>
#include <vector>

// A window over a small collection whose orders tell the statements apart:
//
//   track  title    artist  album (album artist)     disc  number
//   a1     Two      Ann     Alpha                    1     2
//   a2     One      Ann     Alpha                    1     1
//   a3     Zed      Ann     Alpha
//   a4     Bee      Ann     Alpha
//   b1     Bravo    Ann     Beta (Bob)                     1      apparent artist Bob, track artist Ann
//   b2     Charlie  Bob     Beta (Bob)                     2
//   c1     Delta    Cat     Comp (Various), compilation    2      apparent artist Cat
//   c2     Echo     Dan     Comp (Various), compilation    1      apparent artist Dan
//   g1     Golf     Ann     Aardvark                       1
//
// Playlist 1 holds, by entry id, c2 (position 3), a1 (0), b1 (1), a1 (2); playlist 2 holds a2. Smart
// playlist 1 holds, by entry id, b2, a3, c1, a1; smart playlist 2 holds c2.
class SourceTest : public WindowLibraryTest {
protected:
    void SetUp() override {
        WindowLibraryTest::SetUp();
        // addTrack's returned ids are kept. a1 to a4 share album Alpha and artist Ann and differ
        // only in title and numbering.
        a1 = addTrack({.url = "file:///a1", .title = "Two", .artist = "Ann", .albumTitle = "Alpha"});
        a2 = addTrack({.url = "file:///a2", .title = "One", .artist = "Ann", .albumTitle = "Alpha"});
        a3 = addTrack({.url = "file:///a3", .title = "Zed", .artist = "Ann", .albumTitle = "Alpha"});
        a4 = addTrack({.url = "file:///a4", .title = "Bee", .artist = "Ann", .albumTitle = "Alpha"});
        // b1 names Bob as album artist while Ann is its track artist, which is what makes Bob its
        // apparent artist.
        b1 = addTrack(
            {.url = "file:///b1", .title = "Bravo", .artist = "Ann", .albumTitle = "Beta", .albumArtist = "Bob"});
        b2 = addTrack(
            {.url = "file:///b2", .title = "Charlie", .artist = "Bob", .albumTitle = "Beta", .albumArtist = "Bob"});
        c1 = addTrack({.url = "file:///c1",
                       .title = "Delta",
                       .artist = "Cat",
                       .albumTitle = "Comp",
                       .albumArtist = "Various",
                       .compilation = true});
        c2 = addTrack({.url = "file:///c2",
                       .title = "Echo",
                       .artist = "Dan",
                       .albumTitle = "Comp",
                       .albumArtist = "Various",
                       .compilation = true});
        g1 = addTrack({.url = "file:///g1", .title = "Golf", .artist = "Ann", .albumTitle = "Aardvark"});
        write([&](vantordb::Database &db) {
            // Only a1 and a2 get a disc, so Alpha's numbered a2 (1) and a1 (2) come before the
            // unnumbered a3 and a4.
            number(db, a1, 1, 2);
            number(db, a2, 1, 1);
            number(db, b1, std::nullopt, 1);
            number(db, b2, std::nullopt, 2);
            number(db, c1, std::nullopt, 2);
            number(db, c2, std::nullopt, 1);
            number(db, g1, std::nullopt, 1);

            db.execute("INSERT INTO playlist (id, title) VALUES (1, 'One'), (2, 'Two');");
            // c2 is inserted first, so entry ids do not follow positions. By position, playlist 1
            // reads a1 (e2), b1 (e3), a1 (e4), c2 (e1).
            e1 = entry(db, 1, c2, 3);
            e2 = entry(db, 1, a1, 0);
            e3 = entry(db, 1, b1, 1);
            e4 = entry(db, 1, a1, 2);
            // Playlist 2's single entry id is not kept.
            entry(db, 2, a2, 0);

            db.execute("INSERT INTO smart_playlist (id, title, maximum_results, selection_criterion) "
                       "VALUES (1, 'One', 25, 0), (2, 'Two', 25, 0);");
            // Smart playlist entries are inserted as b2, a3, c1, a1, and the tests read this as
            // entry order.
            for (const auto &[smartPlaylist, track] :
                 std::vector<std::pair<int, std::int64_t>>{{1, b2}, {1, a3}, {1, c1}, {1, a1}, {2, c2}}) {
                db.execute("INSERT INTO smart_playlist_entry (smart_playlist_id, track_id) VALUES (?1, ?2);",
                           {vantordb::DatabaseValue(smartPlaylist), vantordb::DatabaseValue(track)});
            }

            // The ids are read back inside the same write, after the inserts. Various has an
            // artist row because Comp's album artist names it.
            alpha = albumOf(db, a1);
            beta = albumOf(db, b1);
            comp = albumOf(db, c1);
            aardvark = albumOf(db, g1);
            ann = artistNamed(db, "Ann");
            bob = artistNamed(db, "Bob");
            cat = artistNamed(db, "Cat");
            dan = artistNamed(db, "Dan");
            various = artistNamed(db, "Various");
        });
        // The library is created only after the whole collection is written, and settle runs
        // before the queue is taken.
        library = LXLibrary::create(collection);
        settle(*library);
        queue = library->databaseQueue();
    }

    // The window's sorted lists as the sub-libraries would leave them, in orders of the test's choosing.
    void makeSortedLists() {
        // These orders differ from title and name orders. For example, the albums run Comp,
        // Aardvark, Beta, Alpha here against Aardvark, Alpha, Beta, Comp by title.
        fillSortedTable("sorted_track", "track_id", {b2, b1, c1, c2, a3, a1, a4, a2, g1});
        fillSortedTable("sorted_album", "album_id", {comp, aardvark, beta, alpha});
        fillSortedTable("sorted_artist", "artist_id", {dan, bob, ann, cat});
    }

    // Drops and recreates the table with a single id column, then inserts the ids one by one in
    // the given order. The table and column names are spliced into the SQL, while the ids are
    // bound.
    void fillSortedTable(const std::string &table, const std::string &column, const std::vector<std::int64_t> &ids) {
        onLibrary(*library, [&](vantordb::Database &db) {
            db.execute("DROP TABLE IF EXISTS " + table + ";");
            db.execute("CREATE TABLE " + table + " (" + column + " INTEGER NOT NULL);");
            for (const std::int64_t id : ids) {
                db.execute("INSERT INTO " + table + " (" + column + ") VALUES (?1);", {vantordb::DatabaseValue(id)});
            }
        });
    }

    static LXPlayableItem item(std::int64_t track) { return {track, LXTrackContainerType::none()}; }
    static LXPlayableItem entryItem(std::int64_t track, std::int64_t entry) {
        return {track, LXTrackContainerType::playlistItem(entry)};
    }

    // Zero until SetUp assigns them.
    std::int64_t a1 = 0, a2 = 0, a3 = 0, a4 = 0, b1 = 0, b2 = 0, c1 = 0, c2 = 0, g1 = 0;
    std::int64_t e1 = 0, e2 = 0, e3 = 0, e4 = 0;
    std::int64_t alpha = 0, beta = 0, comp = 0, aardvark = 0;
    std::int64_t ann = 0, bob = 0, cat = 0, dan = 0, various = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<vantordb::DatabaseQueue> queue;

private:
    // A missing disc is written as NULL, which leaves a track with only a track number.
    static void number(vantordb::Database &db, std::int64_t track, std::optional<std::int64_t> disc,
                       std::int64_t trackNumber) {
        db.execute("UPDATE track SET disc_number = ?1, track_number = ?2 WHERE id = ?3;",
                   {disc ? vantordb::DatabaseValue(*disc) : vantordb::DatabaseValue(nullptr),
                    vantordb::DatabaseValue(trackNumber), vantordb::DatabaseValue(track)});
    }

    static std::int64_t entry(vantordb::Database &db, std::int64_t playlist, std::int64_t track,
                              std::int64_t position) {
        db.execute(
            "INSERT INTO playlist_entry (playlist_id, track_id, position) VALUES (?1, ?2, ?3);",
            {vantordb::DatabaseValue(playlist), vantordb::DatabaseValue(track), vantordb::DatabaseValue(position)});
        // The entry's row id becomes the entry that a playlist item carries.
        return *db.lastInsertRowid();
    }

    static std::int64_t albumOf(vantordb::Database &db, std::int64_t track) {
        const std::shared_ptr<vantordb::Statement> statement = db.prepare("SELECT album_id FROM track WHERE id = ?1;");
        statement->bind(track, 1);
        // Reads the album_id of the first matching row.
        return statement->front<std::int64_t>();
    }

    // Finds an artist by exact name.
    static std::int64_t artistNamed(vantordb::Database &db, const std::string &name) {
        const std::shared_ptr<vantordb::Statement> statement = db.prepare("SELECT id FROM artist WHERE name = ?1;");
        statement->bind(name, 1);
        return statement->front<std::int64_t>();
    }
};
