/*
 * Tests Statement, the wrapper around one prepared SQLite statement, through a Database whose
 * table t holds (1, 'x') and (2, 'y'). Errors are checked word for word. Preparation errors quote
 * the SQL, and step errors carry the extended code and the connection's message. Every way of
 * reading rows must throw on a step failure instead of ending early. Other tests cover stepping
 * and reset, bindings across resets, column and parameter metadata, expanded SQL and SQLite's
 * per-statement counters.
 */
#include "database/Database.h"
#include "database/Statement.h"

#include "Thrown.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::Row;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;
using vantordb::Statement;

namespace {

// Yields 1 and 2, then fails on the third row with an integer overflow.
constexpr const char *failingOnThirdRow =
    "SELECT CASE WHEN value=3 THEN abs(-9223372036854775807-1) ELSE value END FROM generate_series(1,5)";
// Every row-reading path below must report the step failure with this exact text.
constexpr const char *overflowDescription = "Error executing statement [error(nil)]: integer overflow";

class StatementTests : public ::testing::Test {
protected:
    void SetUp() override { db.batch("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y');"); }

    Database db;
};

} // namespace

TEST_F(StatementTests, PreparingFailsWithTheSQL) {
    // message() holds only the layer's text; description() adds the bracketed result and SQLite's
    // own message.
    const auto error = thrownBy<SQLiteError>([&] { db.prepare("SELEC 1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error preparing SQL \"SELEC 1\"");
    EXPECT_EQ(error->description(), "Error preparing SQL \"SELEC 1\" [error(nil)]: near \"SELEC\": syntax error");
    // Text holding only a comment prepares to no statement; that is a DatabaseError without a
    // result code, so the description has no brackets.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.prepare("  -- nothing\n"); }),
              "Error preparing SQL \"  -- nothing\n\": The SQL text holds no statement");
}

TEST_F(StatementTests, OnlyTheFirstStatementOfTheTextRuns) {
    // Only the first INSERT runs, so the count is the two fixture rows plus one, 3, not 4.
    db.execute("INSERT INTO t VALUES (3, 'z'); INSERT INTO t VALUES (4, 'w');");
    EXPECT_EQ(db.prepare("SELECT count(*) FROM t;")->front<int>(), 3);
}

TEST_F(StatementTests, ExecuteRefusesRows) {
    // execute refuses a statement that produces a row, but a query that yields none passes;
    // preparation errors come out as SQLiteError.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.execute("SELECT a FROM t;"); }),
              "Result rows may not be discarded");
    EXPECT_NO_THROW(db.execute("SELECT a FROM t WHERE a > 5;"));
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.execute("INSERT INTO nope VALUES (1);"); }),
              "Error preparing SQL \"INSERT INTO nope VALUES (1);\" [error(nil)]: no such table: nope");
}

TEST_F(StatementTests, StepFailuresCarryTheExtendedCode) {
    db.execute("CREATE UNIQUE INDEX t_a ON t (a);");
    // With the unique index in place, inserting a=1 again fails at step time; the message is the
    // step's, and the extended code gives the unique detail.
    const auto error = thrownBy<SQLiteError>([&] { db.execute("INSERT INTO t VALUES (1, 'again');"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error executing statement");
    EXPECT_EQ(error->code().detail<SQLiteResult::ConstraintExtendedResult>(),
              SQLiteResult::ConstraintExtendedResult::unique);
    EXPECT_EQ(error->details(), "UNIQUE constraint failed: t.a");
}

TEST_F(StatementTests, NextRowAndReset) {
    auto statement = db.prepare("SELECT a FROM t ORDER BY a;");
    EXPECT_EQ(statement->firstRow()->value<int>(0), 1);
    EXPECT_EQ(statement->nextRow()->value<int>(0), 2);
    EXPECT_FALSE(statement->nextRow());
    // reset starts the query over, so the next row is 1 again.
    statement->reset();
    EXPECT_EQ(statement->nextRow()->value<int>(0), 1);
}

TEST_F(StatementTests, ResultsStopAtTheBlocksError) {
    auto statement = db.prepare("SELECT a FROM t ORDER BY a;");
    std::vector<int> seen;
    // The block's exception propagates out of results after two rows, and no later row is visited.
    EXPECT_THROW(statement->results([&](const Row &row) {
        seen.push_back(row.value<int>(0));
        if (seen.size() == 2) {
            throw std::runtime_error("second row");
        }
    }),
                 std::runtime_error);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    // Not reset: the statement goes on from where it stopped.
    EXPECT_FALSE(statement->nextRow());
}

TEST_F(StatementTests, StepFailuresAreNeverTheEndOfTheResults) {
    // Each case prepares afresh, so one case's failure leaves nothing behind for the next.
    const auto expectFailure = [](auto &&run) { EXPECT_EQ(thrownDescription<SQLiteError>(run), overflowDescription); };

    std::vector<std::int64_t> iterated;
    expectFailure([&] {
        auto statement = db.prepare(failingOnThirdRow);
        // Range-for sees rows 1 and 2, then the iterator's advance throws instead of reporting the
        // end.
        for (const Row &row : *statement) {
            iterated.push_back(row.value<std::int64_t>(0));
        }
    });
    EXPECT_EQ(iterated, (std::vector<std::int64_t>{1, 2}));

    expectFailure([&] {
        auto statement = db.prepare(failingOnThirdRow);
        // Copying through the iterator pair must throw too, not produce a two-row vector.
        std::vector<Row> copied(statement->begin(), statement->end());
    });
    expectFailure([&] { db.prepare(failingOnThirdRow)->results([](const Row &) {}); });
    expectFailure([&] { db.prepare(failingOnThirdRow)->column<std::int64_t>(0); });
    expectFailure([&] { db.prepare(failingOnThirdRow)->column(0); });
    expectFailure([&] { db.prepare(failingOnThirdRow)->columns({0}); });
    expectFailure([&] { db.prepare(failingOnThirdRow)->leftmostColumn<std::int64_t>(); });
    expectFailure([&] {
        auto statement = db.prepare(failingOnThirdRow);
        while (statement->nextRow()) {
        }
    });
}

TEST_F(StatementTests, IterationVisitsEveryRow) {
    auto statement = db.prepare("SELECT a, b FROM t ORDER BY a;");
    std::vector<std::string> rows;
    for (const Row &row : *statement) {
        rows.push_back(std::to_string(row.value<int>(0)) + row.value<std::string>(1));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1x", "2y"}));
}

TEST_F(StatementTests, ResetAndClearBindings) {
    auto statement = db.prepare("SELECT ?1;");
    // bind takes the value first and the parameter index second.
    statement->bind(std::int64_t{5}, 1);
    EXPECT_EQ(statement->front<int>(), 5);
    statement->reset();
    EXPECT_EQ(statement->front<int>(), 5) << "bindings survive a reset";
    statement->reset();
    // clearBindings sets ?1 to NULL; the query still yields one row, and optionalFront reads the
    // NULL as no value.
    statement->clearBindings();
    EXPECT_FALSE(statement->optionalFront<int>());

    // A reset reports the failure of the step before it.
    auto failing = db.prepare(failingOnThirdRow);
    // column(0) steps into the failing third row and throws; the later reset reports that failure
    // again.
    EXPECT_THROW(failing->column(0), SQLiteError);
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { failing->reset(); }),
              "Error resetting statement [error(nil)]: integer overflow");
}

TEST_F(StatementTests, Metadata) {
    auto select = db.prepare("SELECT a, b AS a, ?1 AS c FROM t WHERE a > :minimum;");
    EXPECT_TRUE(select->isReadOnly());
    EXPECT_EQ(select->parameterCount(), 2);
    EXPECT_EQ(select->columnCount(), 3);
    EXPECT_EQ(select->sql(), "SELECT a, b AS a, ?1 AS c FROM t WHERE a > :minimum;");
    // Two columns are named a; the name lookup keeps the later one, index 1, and so
    // columnNamesAndIndexes holds two names for three columns.
    EXPECT_EQ(select->index("a"), 1) << "the later of two columns of one name";
    EXPECT_EQ(select->index("c"), 2);
    EXPECT_EQ(select->columnNamesAndIndexes().size(), 2u);
    EXPECT_EQ(select->name(1), "a");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { select->index("d"); }), "Unknown column \"d\"");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { select->name(3); }), "Column index 3 out of bounds");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { select->name(-1); }), "Column index -1 out of bounds");
    // 2^32 is 4294967296, which cut to 32 bits would be 0, a valid index; the error shows the full
    // value, so the bound is checked before any narrowing.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { select->name(std::int64_t{1} << 32); }),
              "Column index 4294967296 out of bounds");

    // bind returns the statement, so calls chain; :minimum is bound by name. expandedSQL doubles
    // the apostrophe inside the quoted text.
    select->bind(std::string("it's"), 1).bind(std::int64_t{0}, ":minimum");
    EXPECT_EQ(select->expandedSQL(), "SELECT a, b AS a, 'it''s' AS c FROM t WHERE a > 0;");

    auto insert = db.prepare("INSERT INTO t VALUES (9, 'z');");
    EXPECT_FALSE(insert->isReadOnly());
    EXPECT_EQ(insert->withUnsafeRawSQLiteStatement([](sqlite3_stmt *stmt) { return sqlite3_column_count(stmt); }), 0);
}

TEST_F(StatementTests, ExpandedSQLThatSQLiteCannotMakeIsLoggedAndEmpty) {
    auto statement = db.prepare("SELECT ?1, ?2;");
    // sqlite3_limit returns the old limit and sets this connection's length limit to 30, shorter
    // than the 40 characters of the two values alone, so sqlite3_expanded_sql returns NULL.
    ASSERT_GE(sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 30), 30);
    statement->bindParameterValues(std::string(20, 'a'), std::string(20, 'b'));
    // The capture sink records log messages while it is in scope, so the info message from
    // expandedSQL can be checked.
    oslog::CaptureSink log;
    EXPECT_EQ(statement->expandedSQL(), "") << "longer than the connection's length limit";
    EXPECT_TRUE(log.contains(oslog::Level::info, "sqlite3_expanded_sql() returned NULL"));
}

TEST_F(StatementTests, Counters) {
    auto statement = db.prepare("SELECT * FROM t ORDER BY b;");
    statement->column(0);
    // column(0) runs the query through; ordering by b without an index takes one sort.
    EXPECT_GT(statement->count(Statement::Counter::vmStep), 0);
    // Passing true resets the counter after reading, so the next read gives 0; run counts one
    // execution.
    EXPECT_EQ(statement->count(Statement::Counter::sort, true), 1);
    EXPECT_EQ(statement->count(Statement::Counter::sort), 0);
    EXPECT_EQ(statement->count(Statement::Counter::run), 1);
}
