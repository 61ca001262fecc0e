#pragma once

#include "tests/library/window/WindowFixture.h"

#include "library/LXChangeInfo.h"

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
};
