/*
 * Tests binding whole C++ collections to one statement parameter as an array read through SQLite's
 * carray table-valued function. The tests cover element order, the four element kinds, empty
 * collections, IN queries with numbered and named parameters, and the errors raised when a bind is
 * refused. Statements are reset before they are rebound or read again.
 */
#include "database/Database.h"

#include "Thrown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <ranges>
#include <set>
#include <string>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;

TEST(ArrayBinding, KeepsTheCollectionsOrder) {
    Database db;
    auto statement = db.prepare("SELECT value FROM carray(?1);");
    // A vector keeps its order: the rows come back 5, 3, 9, not sorted.
    statement->bindArray(std::vector<std::int64_t>{5, 3, 9}, 1);
    EXPECT_EQ(statement->column<std::int64_t>(0), (std::vector<std::int64_t>{5, 3, 9}));

    // Rebinding replaces (and frees) the earlier array.
    statement->reset();
    // Any collection of the element type is accepted, here a list; 1 << 40 shows that values
    // beyond 32 bits come through whole.
    statement->bindArray(std::list<std::int64_t>{std::int64_t{1} << 40, -1}, 1);
    EXPECT_EQ(statement->column<std::int64_t>(0), (std::vector<std::int64_t>{std::int64_t{1} << 40, -1}));
}

TEST(ArrayBinding, EveryElementKind) {
    Database db;
    auto statement = db.prepare("SELECT value, typeof(value) FROM carray(?1);");

    // int32 elements come back as ordinary SQLite integers.
    statement->bindArray(std::vector<std::int32_t>{7, -2}, 1);
    EXPECT_EQ(statement->column<std::int64_t>(0), (std::vector<std::int64_t>{7, -2}));
    statement->reset();

    // A set iterates in ascending order, so 2.5 and 0.5 come back as 0.5, 2.5.
    statement->bindArray(std::set<double>{2.5, 0.5}, 1);
    EXPECT_EQ(statement->column<double>(0), (std::vector<double>{0.5, 2.5}));
    statement->reset();

    // Texts, lazily mapped; one cut at an embedded NUL.
    const std::vector<std::string> names = {"a", "bc", "", std::string("d\0e", 3), "ünï"};
    statement->bindArray(names | std::views::transform([](const std::string &s) -> std::string_view { return s; }), 1);
    EXPECT_EQ(statement->column<std::string>(0), (std::vector<std::string>{"a", "bc", "", "d", "ünï"}));
    statement->reset();
    // Reset keeps the bound array, so the same five values are read again, this time as their
    // SQLite types.
    EXPECT_EQ(statement->column<std::string>(1), (std::vector<std::string>(5, "text")));
    statement->reset();

    // A braced list of string literals binds as text as well.
    statement->bindArray({"x", "y"}, 1);
    EXPECT_EQ(statement->column<std::string>(0), (std::vector<std::string>{"x", "y"}));
}

TEST(ArrayBinding, EmptyCollections) {
    Database db;
    db.batch("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2);");
    auto select = db.prepare("SELECT value FROM carray(?1);");
    // An empty array yields no rows, and IN over it matches nothing, so the count is 0 although t
    // holds two rows.
    select->bindArray(std::vector<std::int64_t>(), 1);
    EXPECT_TRUE(select->column(0).empty());
    auto matching = db.prepare("SELECT count(*) FROM t WHERE id IN carray(?1);");
    matching->bindArray(std::vector<std::string>(), 1);
    EXPECT_EQ(matching->front<int>(), 0);
}

TEST(ArrayBinding, InQueries) {
    Database db;
    db.batch("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
             "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four');");
    auto deleting = db.prepare("DELETE FROM t WHERE id IN carray(?1);");
    // Deletes ids 2 and 4, leaving 1 'one' and 3 'three'; the name query then matches only 1 and 3
    // because 'two' is gone.
    deleting->bindArray(std::vector<std::int64_t>{2, 4}, 1).execute();
    auto names = db.prepare("SELECT id FROM t WHERE name IN carray(:names) ORDER BY id;");
    names->bindArray(std::vector<std::string>{"one", "two", "three"}, ":names");
    EXPECT_EQ(names->column<int>(0), (std::vector<int>{1, 3}));
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { names->bindArray(std::vector<std::string>{"one"}, "names"); }),
              "Unknown parameter \"names\"")
        << "a name without its prefix matches no parameter";
}

TEST(ArrayBinding, RefusedBindsLeakNothing) {
    Database db;
    auto statement = db.prepare("SELECT value FROM carray(?1);");
    struct Case {
        std::function<void()> bind;
        const char *message;
    };
    // The statement has only ?1, so binding to parameter 2 fails for every element kind with
    // SQLite's range error, and the message names the carray element type.
    const std::vector<Case> cases = {
        {[&] { statement->bindArray(std::vector<std::int32_t>{1}, 2); },
         "Error binding carray (CARRAY_INT32) to parameter 2"},
        {[&] {
             statement->bindArray(std::vector<std::int64_t>{5, 3, 9}, 2);
         },
         "Error binding carray (CARRAY_INT64) to parameter 2"},
        {[&] { statement->bindArray(std::vector<double>{1.5}, 2); },
         "Error binding carray (CARRAY_DOUBLE) to parameter 2"},
        {[&] {
             statement->bindArray(std::vector<std::string>{"a", "bc"}, 2);
         },
         "Error binding carray (CARRAY_TEXT) to parameter 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const auto error = thrownBy<SQLiteError>(c.bind);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::range);
        EXPECT_EQ(error->details(), "column index out of range");
    }
    const auto tooBig =
        thrownBy<SQLiteError>([&] { statement->bindArray(std::vector<std::int64_t>{1}, std::int64_t{1} << 31); });
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->message(), "Error binding carray (CARRAY_INT64) to parameter 2147483648");
    EXPECT_EQ(tooBig->code().kind(), SQLiteResult::Kind::tooBig);

    // A name with the numbered prefix is looked up as a name and not found, even though ?1 exists.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { statement->bindArray(std::vector<std::int64_t>{1}, "?2"); }),
              "Unknown parameter \"?2\"");
}
