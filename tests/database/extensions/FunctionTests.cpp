/*
 * Tests SQL functions registered on a Database: scalar functions, aggregates, aggregate window
 * functions, and the SQLFunctionFlags option set. A scalar function is a callable from a vector of
 * DatabaseValue to one DatabaseValue; the tests follow values into and out of SQLite and check
 * that errors thrown inside become the failing statement's details. Aggregates are registered from
 * a prototype object with step and final, plus inverse and value for windows. Each group, use and
 * partition works on its own copy, and the shared_ptr counters shared by those copies let a test
 * count the calls. LiveCount tokens show when replacement, removal, refusal or closing releases
 * each callable.
 */
#include "database/Database.h"

#include "LiveCount.h"
#include "tests/database/Thrown.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::DatabaseValue;
using vantordb::SQLFunctionFlags;
using vantordb::SQLiteError;

namespace {

// The error details of the statement that fails (SQLite's message, which carries the function's error).
template <typename Block>
std::string statementFailure(Block &&block) {
    const std::optional<SQLiteError> error = thrownBy<SQLiteError>(std::forward<Block>(block));
    // Gives the details of the SQLiteError the block throws. If no such error is thrown, or it has
    // no details, the result is "<no details>", so the comparison fails visibly.
    return error && error->details() ? *error->details() : std::string("<no details>");
}

TEST(SQLFunctionFlagsTest, OptionSetOperationsAndSQLiteBits) {
    const SQLFunctionFlags flags{SQLFunctionFlags::deterministic, SQLFunctionFlags::innocuous};
    // Taken with the value 10 below, this shows deterministic, directOnly and innocuous as the
    // bits 1, 2 and 8.
    EXPECT_EQ(flags.rawValue(), 9);
    EXPECT_TRUE(flags.contains(SQLFunctionFlags::innocuous));
    EXPECT_FALSE(flags.contains(SQLFunctionFlags::directOnly));
    EXPECT_TRUE(SQLFunctionFlags{SQLFunctionFlags::deterministic}.isSubset(flags));
    EXPECT_TRUE(flags.isDisjoint(SQLFunctionFlags::subtype | SQLFunctionFlags::resultSubtype));
    // XOR toggles innocuous off and leaves only deterministic.
    EXPECT_EQ(flags ^ SQLFunctionFlags::innocuous, SQLFunctionFlags::deterministic);
    EXPECT_TRUE(SQLFunctionFlags().isEmpty());
    SQLFunctionFlags changed = flags;
    changed.remove(SQLFunctionFlags::deterministic);
    changed.insert(SQLFunctionFlags::directOnly);
    EXPECT_EQ(changed.rawValue(), 10);
    EXPECT_EQ(flags.sqliteFlags(), SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS);
    // Bits that name no member are ignored.
    EXPECT_EQ(SQLFunctionFlags(0x40 | 16).sqliteFlags(), SQLITE_RESULT_SUBTYPE);
}

TEST(SQLFunctionTest, ArgumentsArriveAsDatabaseValues) {
    Database database;
    std::vector<DatabaseValue> received;
    // Arity -1 accepts any number of arguments. Each call overwrites received with a copy of the
    // latest arguments.
    database.addFunction("capture", -1, {}, [&](const std::vector<DatabaseValue> &arguments) {
        received = arguments;
        return DatabaseValue();
    });
    // front() steps the statement once so that capture runs. char(0) puts a NUL inside the text,
    // and x'' gives a zero-length blob.
    database.prepare("SELECT capture(1, 2.5, 'a' || char(0) || 'b', x'0102', x'', NULL, 'caf\xC3\xA9')")->front();
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(received[0].integer(), 1);
    EXPECT_EQ(received[1].float_(), 2.5);
    EXPECT_EQ(*received[2].text(), "a"); // up to the first NUL
    EXPECT_EQ(*received[3].blob(), (foundation::Data{1, 2}));
    ASSERT_NE(received[4].blob(), nullptr); // a zero-length blob is a blob, not null
    EXPECT_TRUE(received[4].blob()->empty());
    EXPECT_TRUE(received[5].isNull());
    EXPECT_EQ(*received[6].text(), "caf\xC3\xA9");

    database.prepare("SELECT capture()")->front();
    // A call with no arguments hands over an empty vector, which replaces the seven earlier
    // values.
    EXPECT_TRUE(received.empty());
}

TEST(SQLFunctionTest, ResultsBecomeSQLValues) {
    Database database;
    database.addFunction("plus", 2, SQLFunctionFlags::deterministic, [](const std::vector<DatabaseValue> &arguments) {
        // integer() returns an optional, dereferenced here, so both arguments must be integers.
        return DatabaseValue(*arguments[0].integer() + *arguments[1].integer());
    });
    database.addFunction("result", 1, {}, [](const std::vector<DatabaseValue> &arguments) -> DatabaseValue {
        switch (*arguments[0].integer()) {
        case 0: return DatabaseValue("abc");
        case 1: return DatabaseValue(std::string("ab\0cd", 5));
        case 2: return DatabaseValue(foundation::Data());
        case 3: return DatabaseValue(foundation::Data{7, 8, 9});
        case 4: return DatabaseValue(0.5);
        default: return DatabaseValue();
        }
    });
    EXPECT_EQ(database.prepare("SELECT plus(2, 40)")->front<std::int64_t>(), 42);
    EXPECT_EQ(database.prepare("SELECT result(0)")->front<std::string>(), "abc");
    EXPECT_EQ(database.prepare("SELECT result(1)")->front<std::string>(), "ab"); // cut at the NUL
    // An empty Data result stays a blob of length 0 rather than becoming NULL.
    EXPECT_EQ(database.prepare("SELECT typeof(result(2)) || length(result(2))")->front<std::string>(), "blob0");
    EXPECT_EQ(database.prepare("SELECT hex(result(3))")->front<std::string>(), "070809");
    EXPECT_EQ(database.prepare("SELECT result(4)")->front<double>(), 0.5);
    EXPECT_TRUE(database.prepare("SELECT result(5)")->front().isNull());
}

TEST(SQLFunctionTest, ThrownErrorFailsTheStatementWithItsDescription) {
    Database database;
    database.addFunction("boom", 0, {},
                         [](const std::vector<DatabaseValue> &) -> DatabaseValue { throw DatabaseError("boom"); });
    database.addFunction("detailed", 0, {}, [](const std::vector<DatabaseValue> &) -> DatabaseValue {
        throw DatabaseError("Error doing it", "the reason");
    });
    database.addFunction("other", 0, {}, [](const std::vector<DatabaseValue> &) -> DatabaseValue {
        throw std::runtime_error("plain failure");
    });
    // Three kinds of thrown error give three forms of details: the message alone, "message:
    // reason", or the what() of a plain std::exception.
    EXPECT_EQ(statementFailure([&] { database.prepare("SELECT boom()")->front(); }), "boom");
    EXPECT_EQ(statementFailure([&] { database.prepare("SELECT detailed()")->front(); }), "Error doing it: the reason");
    EXPECT_EQ(statementFailure([&] { database.prepare("SELECT other()")->front(); }), "plain failure");
}

TEST(SQLFunctionTest, ReplacingAndRemovingReleaseTheCallableOnce) {
    LiveCount first, second;
    Database database;
    database.addFunction("f", 1, SQLFunctionFlags::deterministic,
                         [token = first.token()](const std::vector<DatabaseValue> &) { return DatabaseValue(1); });
    // The registration holds exactly one copy of the callable; the temporary lambda it was built
    // from is already gone.
    EXPECT_EQ(first.live(), 1);
    database.addFunction("f", 1, {},
                         [token = second.token()](const std::vector<DatabaseValue> &) { return DatabaseValue(2); });
    // Registering the same name and arity again releases the first callable, even though the flags
    // differ.
    EXPECT_EQ(first.live(), 0);
    EXPECT_EQ(database.prepare("SELECT f(0)")->front<int>(), 2);

    // A removal matches name and arity, whatever the flags.
    database.removeFunction("f", 1);
    EXPECT_EQ(second.live(), 0);
    EXPECT_NE(thrownDescription<SQLiteError>([&] { database.prepare("SELECT f(0)"); }).find("no such function: f"),
              std::string::npos);
}

TEST(SQLFunctionTest, RegistrationsGoWithTheConnection) {
    LiveCount scalar, aggregate;
    // A minimal aggregate that carries a counted token, so copies of it can be tracked.
    struct Count {
        LiveCount::Token token;
        void step(const std::vector<DatabaseValue> &) {}
        DatabaseValue final() { return DatabaseValue(0); }
    };
    {
        Database database;
        database.addFunction("f", 0, {},
                             [token = scalar.token()](const std::vector<DatabaseValue> &) { return DatabaseValue(); });
        database.addAggregateFunction("g", 1, {}, Count{aggregate.token()});
        EXPECT_EQ(scalar.live(), 1);
        EXPECT_EQ(aggregate.live(), 1);
    }
    // Closing the connection releases both the scalar callable and the aggregate prototype.
    EXPECT_EQ(scalar.live(), 0);
    EXPECT_EQ(aggregate.live(), 0);
}

TEST(SQLFunctionTest, RefusedRegistrationThrowsAndReleasesTheCallable) {
    LiveCount count;
    Database database;
    // SQLite accepts at most 1000 arguments in this build.
    const std::string message = thrownDescription<SQLiteError>([&] {
        database.addFunction("wide", 1001, {},
                             [token = count.token()](const std::vector<DatabaseValue> &) { return DatabaseValue(); });
    });
    EXPECT_EQ(message.rfind("Error adding SQL scalar function \"wide\"", 0), 0u) << message;
    EXPECT_EQ(count.live(), 0);

    // A function in use cannot be replaced while a statement runs it.
    database.addFunction("f", 0, {}, [](const std::vector<DatabaseValue> &) { return DatabaseValue(1); });
    // generate_series gives three rows, so after one nextRow the statement is still running f.
    const auto statement = database.prepare("SELECT f() FROM generate_series(1, 3)");
    ASSERT_TRUE(statement->nextRow());
    const std::optional<SQLiteError> busy = thrownBy<SQLiteError>([&] {
        database.addFunction("f", 0, {},
                             [token = count.token()](const std::vector<DatabaseValue> &) { return DatabaseValue(2); });
    });
    ASSERT_TRUE(busy);
    // The refusal reports SQLite's busy code, and the callable offered with it has been released.
    EXPECT_EQ(busy->code().kind(), vantordb::SQLiteResult::Kind::busy);
    EXPECT_EQ(count.live(), 0);
    // Removal is refused too while the statement still runs f.
    EXPECT_EQ(thrownDescription<SQLiteError>([&] {
                  database.removeFunction("f", 0);
              }).rfind("Error removing SQL function \"f\"", 0),
              0u);
}

TEST(SQLFunctionTest, DeterministicFlagReachesSQLite) {
    Database database;
    database.execute("CREATE TABLE t(x)");
    const auto identity = [](const std::vector<DatabaseValue> &arguments) { return arguments[0]; };
    // identity reads arguments[0], which the arity of 1 guarantees.
    database.addFunction("same", 1, SQLFunctionFlags::deterministic, identity);
    database.addFunction("volatile", 1, {}, identity);
    // SQLite allows only deterministic functions in an index expression, so only the function
    // without the flag is refused.
    database.execute("CREATE INDEX same_index ON t(same(x))");
    EXPECT_NE(thrownDescription<SQLiteError>([&] {
                  database.execute("CREATE INDEX volatile_index ON t(volatile(x))");
              }).find("non-deterministic functions prohibited"),
              std::string::npos);
}

// An aggregate that keeps its whole state by value, as the registration copies it per group.
struct Sum {
    // Per-copy running total; each group or use starts from the prototype's value.
    std::int64_t total = 0;
    // Shared by every copy, so the prototype sees how many times final ran across all of them.
    std::shared_ptr<int> finals = std::make_shared<int>(0);

    void step(const std::vector<DatabaseValue> &arguments) {
        // integer() is an optional, so a non-integer argument never equals 13; such arguments add
        // 0 through value_or.
        if (arguments[0].integer() == 13) {
            throw DatabaseError("unlucky");
        }
        total += arguments[0].integer().value_or(0);
    }
    DatabaseValue final() {
        ++*finals;
        return DatabaseValue(total);
    }
};

struct WindowSum : Sum {
    // Like finals, shared by every copy, so the prototype can tell whether SQLite called inverse
    // at all.
    std::shared_ptr<int> inverses = std::make_shared<int>(0);
    // Takes back the value of a row that leaves the window frame.
    void inverse(const std::vector<DatabaseValue> &arguments) {
        ++*inverses;
        total -= arguments[0].integer().value_or(0);
    }
    // Reports the current frame's total without ending the state, unlike final.
    DatabaseValue value() { return DatabaseValue(total); }
};

class AggregateTest : public ::testing::Test {
protected:
    void SetUp() override {
        database.execute("CREATE TABLE t(g, a, b)");
        // Group 1 has a = 1, 2 and b = 10, 20; group 2 has a = 3, 4, 5 and b = 30, 40, 50.
        database.execute("INSERT INTO t VALUES (1, 1, 10), (1, 2, 20), (2, 3, 30), (2, 4, 40), (2, 5, 50)");
    }

    Database database;
};

TEST_F(AggregateTest, EachGroupAndEachUseKeepsItsOwnState) {
    Sum prototype;
    database.addAggregateFunction("total", 1, {}, prototype);

    // Without GROUP BY the whole table is a single group: a adds up to 15 and b to 150.
    const auto row = database.prepare("SELECT total(a), total(b) FROM t")->nextRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value<std::int64_t>(0), 15);
    EXPECT_EQ(row->value<std::int64_t>(1), 150);

    const auto statement = database.prepare("SELECT g, total(a), total(b) FROM t GROUP BY g ORDER BY g");
    // columns() gives one vector per requested column, so groups[1] holds total(a) per group and
    // groups[2] holds total(b).
    const auto groups = statement->columns<std::int64_t>({0, 1, 2});
    EXPECT_EQ(groups[1], (std::vector<std::int64_t>{3, 12}));
    EXPECT_EQ(groups[2], (std::vector<std::int64_t>{30, 120}));
    // The first query ends 2 uses × 1 group and the second 2 uses × 2 groups, so final runs 2 + 4
    // times.
    EXPECT_EQ(*prototype.finals, 2 + 4); // once per group and use

    // A group that never stepped answers from a fresh copy.
    EXPECT_EQ(database.prepare("SELECT total(a) FROM t WHERE g = 99")->front<std::int64_t>(), 0);
}

TEST_F(AggregateTest, ThrowingStepFailsTheStatementAndFreesTheState) {
    LiveCount live;
    struct Tracked : Sum {
        LiveCount::Token token;
    };
    // Tracked keeps a default Sum base and one counted token; the registration keeps one copy as
    // its prototype.
    database.addAggregateFunction("total", 1, {}, Tracked{{}, live.token()});
    // Puts 13 into a group of its own (g = 3), so step throws while that group is being summed.
    database.execute("INSERT INTO t VALUES (3, 13, 0)");
    EXPECT_EQ(statementFailure([&] { database.prepare("SELECT g, total(a) FROM t GROUP BY g")->column(1); }),
              "unlucky");
    EXPECT_EQ(live.live(), 1); // the prototype alone: the failed group's state is gone
}

TEST_F(AggregateTest, StatementEndedMidWindowFreesTheState) {
    LiveCount live;
    struct Tracked : WindowSum {
        LiveCount::Token token;
    };
    database.addAggregateWindowFunction("moving", 1, {}, Tracked{{}, live.token()});
    {
        const auto statement = database.prepare("SELECT moving(a) OVER (ORDER BY a) FROM t");
        ASSERT_TRUE(statement->nextRow());
        // Above 1 means that, besides the prototype, at least one working copy exists mid-window.
        EXPECT_GT(live.live(), 1);
        // Resetting the statement frees its working state and leaves only the prototype.
        statement->reset();
        EXPECT_EQ(live.live(), 1);
        // The statement is stepped again and then destroyed at the end of the scope while still
        // mid-window.
        ASSERT_TRUE(statement->nextRow());
    }
    // Finalized mid-window, the statement frees its state too.
    EXPECT_EQ(live.live(), 1);
}

TEST_F(AggregateTest, WindowFunctionUsesInverseAndValue) {
    WindowSum prototype;
    database.addAggregateWindowFunction("moving", 1, {}, prototype);
    const auto sums = database
                          .prepare("SELECT moving(a) OVER (ORDER BY a ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) "
                                   "FROM t ORDER BY a")
                          ->column<std::int64_t>(0);
    // The frame is the current row and the one before: 1, 1+2=3, 2+3=5, 3+4=7, 4+5=9. Each step of
    // the frame drops a row through inverse.
    EXPECT_EQ(sums, (std::vector<std::int64_t>{1, 3, 5, 7, 9}));
    EXPECT_GT(*prototype.inverses, 0);

    // Partitions keep separate states as groups do.
    const auto partitioned =
        database.prepare("SELECT moving(b) OVER (PARTITION BY g) FROM t ORDER BY g, a")->column<std::int64_t>(0);
    // With no ORDER BY, the frame is the whole partition, so every row reports its partition's
    // total: 10+20=30 for g = 1, and 30+40+50=120 for g = 2.
    EXPECT_EQ(partitioned, (std::vector<std::int64_t>{30, 30, 120, 120, 120}));

    // A window function is an aggregate too.
    EXPECT_EQ(database.prepare("SELECT moving(a) FROM t")->front<std::int64_t>(), 15);
}

} // namespace
