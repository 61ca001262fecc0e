#pragma once

#include "tests/library/window/WindowFixture.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibraryNotifications.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A window library over the fixture collection, with helpers to name the rows that the tests sort.
class ListsTest : public WindowLibraryTest {
protected:
    using RowChangeType = vantordb::Database::RowChangeType;

    std::shared_ptr<LXLibrary> makeLibrary() { return LXLibrary::create(collection); }

    // Posts the library's first-phase collection change, as the library does after a collection change,
    // and waits for the rebuilds that it queued.
    static void postCollectionChanges(LXLibrary &library, const LXChangeInfo &changeInfo) {
        foundation::NotificationCenter::defaultCenter().post(LXLibraryProcessCollectionChanges(), &library,
                                                             changeInfoAsUserInfo(changeInfo));
        library.dispatchGroup()->wait();
    }

    // Adds a row of id -1 to the sorted table ("sorted_album" ...) by hand: a rebuild removes it again.
    static void mark(LXLibrary &library, const std::string &table) {
        onLibrary(library, [&](vantordb::Database &db) { db.execute("INSERT INTO " + table + " VALUES (-1);"); });
    }

    static bool isMarked(LXLibrary &library, const std::string &table) {
        return !ids(library, "SELECT rowid FROM " + table + " WHERE " + table.substr(std::string("sorted_").size()) +
                                 "_id = -1;")
                    .empty();
    }

    std::int64_t idOf(const std::string &sql, const std::string &text) {
        return sync([&](vantordb::Database &db) {
            const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
            statement->bind(text, 1);
            return statement->front<std::int64_t>();
        });
    }

    std::int64_t albumOf(std::int64_t track) {
        return idOf("SELECT album_id FROM track WHERE id = CAST(?1 AS INTEGER);", std::to_string(track));
    }
    std::int64_t artistNamed(const std::string &name) { return idOf("SELECT id FROM artist WHERE name = ?1;", name); }

    // Runs a statement on the collection in a committed transaction, so that its changes are announced.
    void change(const std::string &sql) {
        write([&](vantordb::Database &db) { db.execute(sql); });
    }

    // Runs the statements in one transaction and waits until the library has announced the change and its
    // lists have taken it in.
    void changeAndSettle(LXLibrary &library, const std::vector<std::string> &statements) {
        NotificationLog log(&library, {LXLibraryChanged()});
        write([&](vantordb::Database &db) {
            for (const std::string &sql : statements) {
                db.execute(sql);
            }
        });
        ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
        settle(library);
    }

    // Adds 60 artists, 250 albums and 3,000 tracks whose sort keys tie often and mix NULL, empty, NFC and NFD
    // names and sort names; every fifth track is titled "same", for a filter. The tracks take their composer
    // and genre from the track given, and wait until the library has them all.
    void addGroupedTracks(LXLibrary &library, std::int64_t model) {
        const std::size_t before = filteredTracks(library).size();
        write([&](vantordb::Database &db) {
            db.execute(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO artist (name, sort_name)
SELECT CASE i % 10 WHEN 0 THEN 'Caf' || char(233) || ' ' || i WHEN 1 THEN 'Cafe' || char(769) || ' ' || i
                   ELSE 'Generated ' || i END,
       CASE i % 6 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'caf' || char(233) WHEN 3 THEN 'cafe' || char(769)
                  WHEN 4 THEN 'Same' ELSE NULL END
  FROM n;
)sql");
            db.execute(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
INSERT INTO album (title, sort_title, artist_id, artist_name, artist_sort_name)
SELECT CASE i % 7 WHEN 0 THEN '' WHEN 1 THEN 'caf' || char(233) WHEN 2 THEN 'cafe' || char(769) WHEN 3 THEN 'Same'
                  WHEN 4 THEN 'same' ELSE 'T' || (i % 20) || '.' || i END,
       CASE i % 11 WHEN 0 THEN '' WHEN 1 THEN 'Sorted ' || (i % 3) END,
       (SELECT max(id) FROM artist) - 59 + i % 60,
       CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE 'Owner ' || (i % 4) END,
       CASE i % 9 WHEN 0 THEN 'zz' WHEN 1 THEN '' END
  FROM n;
)sql");
            db.execute(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO track (url, title, artist_name, artist_id, album_id, album_artist_id, composer_id, genre_id)
SELECT 'file:///generated/' || (i * 7919 % 3000),
       CASE WHEN i % 5 = 0 THEN 'same' ELSE 'T' || i END,
       'Performer',
       (SELECT max(id) FROM artist) - 59 + i * 7 % 60,
       (SELECT max(id) FROM album) - 249 + i * 13 % 250,
       (SELECT max(id) FROM artist) - 59 + i * 7 % 60,
       m.composer_id, m.genre_id
  FROM n, (SELECT * FROM track WHERE id = ?1) m;
)sql",
                       {vantordb::DatabaseValue(model)});
        });
        ASSERT_TRUE(dispatch::runMainQueueUntil(
            [&] {
                library.dispatchGroup()->wait();
                return filteredTracks(library).size() == before + 3000;
            },
            dispatch::DispatchTimeInterval::seconds(20)));
    }

    // Changes of a few tracks, albums and artists, other ones in each pass: tracks moved to another album and
    // artist, every track of an album removed, a new album and a new artist with tracks, albums and artists
    // renamed into ties, NULL, empty and NFD names.
    static std::vector<std::vector<std::string>> groupChanges(int pass) {
        const std::string p = std::to_string(pass);
        return {
            {"UPDATE track SET album_id = ifnull((SELECT min(id) FROM album WHERE id > track.album_id), "
             "(SELECT min(id) FROM album)), artist_id = ifnull((SELECT min(id) FROM artist WHERE id > "
             "track.artist_id), (SELECT min(id) FROM artist)) WHERE id % 97 = " +
             p + ";"},
            {"DELETE FROM track WHERE album_id = (SELECT album_id FROM track WHERE id % 89 = " + p +
             " ORDER BY id LIMIT 1);"},
            {"INSERT INTO artist (name, sort_name) VALUES ('New ' || " + p + ", iif(" + p + " % 2, NULL, 'same'));",
             "INSERT INTO album (title, artist_id, artist_name) VALUES (iif(" + p +
                 " % 2, 'same', ''), (SELECT max(id) FROM artist), 'New');",
             "INSERT INTO track (url, title, artist_id, album_id, album_artist_id, composer_id, genre_id) SELECT url "
             "|| '#' || " +
                 p +
                 ", 'same', (SELECT max(id) FROM artist), (SELECT max(id) FROM album), (SELECT max(id) FROM "
                 "artist), composer_id, genre_id FROM track WHERE id % 83 = " +
                 p + ";"},
            {"UPDATE album SET title = title || '+' || " + p +
             ", sort_title = CASE id % 3 WHEN 0 THEN NULL WHEN 1 THEN 'same' ELSE "
             "'cafe' || char(769) END WHERE id % 31 = " +
             p + ";"},
            {"UPDATE artist SET sort_name = CASE id % 3 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE 'caf' || char(233) END "
             "WHERE id % 7 = " +
             p + ";"},
        };
    }
};
