/*
 * Exercises the Database's cache of prepared statements, whose entries are keyed by values of any
 * type and matched by both type and value. withPreparedStatement runs a block on the cached
 * statement, resets it afterwards and reports a failed reset unless the block threw. Entries are
 * added by preparing SQL or by handing over a statement, and are replaced, cleared or removed by
 * key. Each test gets a fresh database whose table t holds 1, 2 and 3.
 */
#include "database/Database.h"

#include "Thrown.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::Row;
using vantordb::SQLiteError;
using vantordb::Statement;

namespace {

enum class Query { count, names };

// Gives the text the missing-key message shows for a Query key, "names" for Query::names.
std::string description(Query query) {
    return query == Query::count ? "count" : "names";
}

class StatementCacheTests : public ::testing::Test {
protected:
    void SetUp() override { db.batch("CREATE TABLE t (a); INSERT INTO t VALUES (1), (2), (3);"); }

    Database db;
};

} // namespace

TEST_F(StatementCacheTests, KeysOfAnyTypeComparedByTypeAndValue) {
    // Keys of four types live side by side; the "two" stored from a string literal is found
    // through std::string and std::string_view, so those string types act as one key type.
    const auto uuid = foundation::UUID();
    db.prepareStatement("SELECT 1;", uuid);
    db.prepareStatement("SELECT 2;", "two");
    db.prepareStatement("SELECT 3;", 3);
    db.prepareStatement("SELECT 4;", Query::count);
    EXPECT_EQ(db.withPreparedStatement(uuid, [](Statement &s) { return s.front<int>(); }), 1);
    EXPECT_EQ(db.withPreparedStatement(std::string("two"), [](Statement &s) { return s.front<int>(); }), 2);
    EXPECT_EQ(db.withPreparedStatement(std::string_view("two"), [](Statement &s) { return s.front<int>(); }), 2);
    EXPECT_EQ(db.withPreparedStatement(3, [](Statement &s) { return s.front<int>(); }), 3);
    EXPECT_EQ(db.withPreparedStatement(Query::count, [](Statement &s) { return s.front<int>(); }), 4);
    // The same value under another type is another key.
    EXPECT_FALSE(db.preparedStatement(3L));
    // A freshly made UUID is a different value from uuid, so it is not found, whereas uuid itself
    // is.
    EXPECT_FALSE(db.preparedStatement(foundation::UUID()));
    EXPECT_TRUE(db.preparedStatement(uuid));
}

TEST_F(StatementCacheTests, MissingKeysNameTheKey) {
    const auto uuid = *foundation::UUID::fromString("0123abcd-4567-89ef-0123-456789abcdef");
    bool called = false;
    const auto run = [&](const auto &key) {
        return thrownDescription<DatabaseError>(
            [&] { db.withPreparedStatement(key, [&](Statement &) { called = true; }); });
    };
    // The UUID was parsed from lowercase text but the message prints it in uppercase; the block is
    // never called for a missing key.
    EXPECT_EQ(run(uuid), "No prepared statement for key \"0123ABCD-4567-89EF-0123-456789ABCDEF\"");
    EXPECT_EQ(run("tracks"), "No prepared statement for key \"tracks\"");
    EXPECT_EQ(run(42), "No prepared statement for key \"42\"");
    EXPECT_EQ(run(Query::names), "No prepared statement for key \"names\"");
    EXPECT_FALSE(called);
}

TEST_F(StatementCacheTests, ReplacingAndRemoving) {
    db.prepareStatement("SELECT 1;", "key");
    auto first = db.preparedStatement("key");
    // After first.reset() the cache holds the only owner, so the weak_ptr expiring shows that the
    // replacement released the old statement.
    std::weak_ptr<Statement> released = first;
    first.reset();

    db.prepareStatement("SELECT 2;", "key");
    EXPECT_TRUE(released.expired()) << "the replaced statement is released";
    // The misspelt SQL fails to prepare and throws before the entry is touched, so the statement
    // returning 2 stays.
    EXPECT_THROW(db.prepareStatement("SELEC 3;", "key"), SQLiteError);
    EXPECT_EQ(db.withPreparedStatement("key", [](Statement &s) { return s.front<int>(); }), 2)
        << "a failed preparation leaves the entry";

    auto statement = db.prepare("SELECT 5;");
    db.setPreparedStatement(statement, "other");
    EXPECT_EQ(db.preparedStatement("other"), statement);
    // Setting a null statement clears the key.
    db.setPreparedStatement(nullptr, "other");
    EXPECT_FALSE(db.preparedStatement("other"));

    // removePreparedStatement returns true only when an entry was there to remove.
    EXPECT_TRUE(db.removePreparedStatement("key"));
    EXPECT_FALSE(db.removePreparedStatement("key"));
    EXPECT_FALSE(db.preparedStatement("key"));
}

TEST_F(StatementCacheTests, ResetsAfterEveryUseAndKeepsBindings) {
    db.prepareStatement("SELECT a FROM t WHERE a >= ?1 ORDER BY a;", "from");
    // bind takes the value, then the parameter index, so ?1 becomes 2 and the first row is 2.
    db.withPreparedStatement("from", [](Statement &s) { s.bind(2, 1); });
    const auto first = [](Statement &s) { return s.front<int>(); };
    EXPECT_EQ(db.withPreparedStatement("from", first), 2);
    // front reads one row and leaves the statement part-way; the second call gets 2 again only
    // because the cache reset the statement after the first call while keeping the binding.
    EXPECT_EQ(db.withPreparedStatement("from", first), 2) << "reset after use, bindings kept";

    // The block throws part-way through the rows; the exception passes through unchanged and the
    // statement is still reset.
    EXPECT_THROW(db.withPreparedStatement("from",
                                          [](Statement &s) -> int {
                                              s.nextRow();
                                              throw std::runtime_error("block");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(db.withPreparedStatement("from", first), 2) << "reset after the block threw";
}

TEST_F(StatementCacheTests, AFailedResetIsReported) {
    // abs of the smallest 64-bit integer overflows, so the third row fails with an integer
    // overflow while rows 1 and 2 succeed.
    db.prepareStatement("SELECT CASE WHEN value=3 THEN abs(-9223372036854775807-1) ELSE value END "
                        "FROM generate_series(1,5);",
                        "failing");
    // The block swallows the step's error; the reset reports it.
    const auto error = thrownBy<SQLiteError>([&] {
        // The block catches column's step error and returns normally; the reset that follows meets
        // the same error and throws it, worded as a reset failure.
        db.withPreparedStatement("failing", [](Statement &s) {
            try {
                s.column(0);
            } catch (const SQLiteError &) {
            }
            return 1;
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Error resetting statement [error(nil)]: integer overflow");
    // The block's own error wins over the reset's.
    EXPECT_THROW(db.withPreparedStatement("failing", [](Statement &s) { s.column(0); }), SQLiteError);
    // After the failed runs the statement is usable again and its first row is 1.
    EXPECT_EQ(db.withPreparedStatement("failing", [](Statement &s) { return s.front<int>(); }), 1);
}

TEST_F(StatementCacheTests, ResultsMayBeReferences) {
    std::string stored = "kept";
    db.prepareStatement("SELECT 1;", "ref");
    // withPreparedStatement keeps the block's reference return type, so result aliases stored
    // instead of holding a copy.
    std::string &result = db.withPreparedStatement("ref", [&](Statement &) -> std::string & { return stored; });
    EXPECT_EQ(&result, &stored);
}
