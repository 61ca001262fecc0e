/*
 * Checks Database's transaction and savepoint helpers: each test runs transaction() or savepoint()
 * with a block that commits, rolls back, ends the transaction itself or throws, then judges the
 * result by row counts, isInAutocommitMode and the SQL texts gathered by traced. The fixture gives
 * each test its own Database with an empty table t. Failures SQLite does not make on request come
 * from refuseRollback, installed as an authorizer, and from the shared FaultInjectingVFS, whose
 * failWrites flag the fault tests switch on inside the block.
 */
#include "database/Database.h"

#include "FaultInjectingVFS.h"
#include "tests/support/TemporaryDirectory.h"
#include "Thrown.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using vantordb::Database;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;
using TransactionCompletion = Database::TransactionCompletion;
using SavepointCompletion = Database::SavepointCompletion;

namespace {

class TransactionTests : public ::testing::Test {
protected:
    void SetUp() override { db.execute("CREATE TABLE t (a);"); }

    // Runs on the same connection, so while traced is active its SELECT is captured too, which is
    // why the expected list ends with it.
    std::int64_t rows() const { return db.prepare("SELECT count(*) FROM t;")->front<std::int64_t>(); }

    Database db;
};

// Every SQL text the connection runs, in order.
std::vector<std::string> &traced(Database &db) {
    // The trace callback is a captureless lambda with a null context, so the list must be a
    // function-local static; clearing it makes each call start empty, and the returned reference
    // stays valid after the call.
    static std::vector<std::string> statements;
    statements.clear();
    // SQLITE_TRACE_STMT reports each statement as it starts running, and sqlite3_sql gives the
    // text it was prepared from, so expectations match the exact SQL including its semicolon.
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *, void *stmt, void *) {
            statements.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt)));
            return 0;
        },
        nullptr);
    return statements;
}

// Refuses every ROLLBACK statement: the way to make SQLite's ROLLBACK itself fail. Failing I/O cannot do it:
// SQLite's ROLLBACK ignores the errors of restoring the file and reports success.
int refuseRollback(void *, int action, const char *argument, const char *, const char *, const char *) {
    // For SQLITE_TRANSACTION the first string argument names the operation; SQLITE_DENY makes
    // preparing that statement fail with an authorization error, seen as [auth(nil)] in the
    // description.
    return action == SQLITE_TRANSACTION && std::string(argument) == "ROLLBACK" ? SQLITE_DENY : SQLITE_OK;
}

} // namespace

// The explicit type gives BEGIN IMMEDIATE and the default form BEGIN DEFERRED; the block's answer
// is returned and picks COMMIT or ROLLBACK, so only row 1 survives.
TEST_F(TransactionTests, CommitAndRollbackAsTheBlockAnswers) {
    auto &statements = traced(db);
    EXPECT_EQ(db.transaction(Database::TransactionType::immediate,
                             [](Database &db) {
                                 db.execute("INSERT INTO t VALUES (1);");
                                 return TransactionCompletion::commit;
                             }),
              TransactionCompletion::commit);
    EXPECT_EQ(db.transaction([](Database &db) {
        db.execute("INSERT INTO t VALUES (2);");
        return TransactionCompletion::rollback;
    }),
              TransactionCompletion::rollback);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(statements,
              (std::vector<std::string>{"BEGIN IMMEDIATE TRANSACTION;", "INSERT INTO t VALUES (1);", "COMMIT;",
                                        "BEGIN DEFERRED TRANSACTION;", "INSERT INTO t VALUES (2);", "ROLLBACK;",
                                        "SELECT count(*) FROM t;"}));
    db.begin(Database::TransactionType::exclusive);
    EXPECT_EQ(statements.back(), "BEGIN EXCLUSIVE TRANSACTION;");
    db.rollback();
}

TEST_F(TransactionTests, AThrowingBlockRollsBackAndRethrows) {
    EXPECT_THROW(db.transaction([](Database &db) -> TransactionCompletion {
        db.execute("INSERT INTO t VALUES (1);");
        throw std::runtime_error("block");
    }),
                 std::runtime_error);
    EXPECT_TRUE(db.isInAutocommitMode());
    EXPECT_EQ(rows(), 0);
}

TEST_F(TransactionTests, AFailingRollbacksErrorWins) {
    const auto error = thrownBy<SQLiteError>([&] {
        db.transaction([](Database &db) -> TransactionCompletion {
            db.execute("INSERT INTO t VALUES (1);");
            // Installed only after the insert, so BEGIN went through and only the clean-up's
            // ROLLBACK is refused.
            sqlite3_set_authorizer(db.handle(), refuseRollback, nullptr);
            throw std::runtime_error("block");
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Error rolling back [auth(nil)]: not authorized");
    // Removed before the manual rollback below, which would otherwise be refused as well.
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
    EXPECT_FALSE(db.isInAutocommitMode());
    db.rollback();
    EXPECT_EQ(rows(), 0);
}

TEST_F(TransactionTests, NoSecondRollbackWhenTheBlockEndedTheTransaction) {
    auto &statements = traced(db);
    EXPECT_THROW(db.transaction([](Database &db) -> TransactionCompletion {
        db.execute("INSERT INTO t VALUES (1);");
        // The block's own COMMIT closes the transaction, so transaction() has to find none open
        // and skip its ROLLBACK; the committed row stays.
        db.commit();
        throw std::runtime_error("after commit");
    }),
                 std::runtime_error);
    EXPECT_EQ(std::count(statements.begin(), statements.end(), "ROLLBACK;"), 0);
    EXPECT_EQ(rows(), 1);
}

TEST_F(TransactionTests, AFailingCommitIsReported) {
    // A deferred foreign key is checked only at COMMIT, so the insert succeeds and the COMMIT
    // itself fails, since no parent row 42 exists.
    db.batch("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
             "CREATE TABLE child (parent REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);");
    db.setEnforcesForeignKeyConstraints(true);
    const auto error = thrownBy<SQLiteError>([&] {
        db.transaction([](Database &db) {
            db.execute("INSERT INTO child VALUES (42);");
            return TransactionCompletion::commit;
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error committing");
    EXPECT_EQ(error->code().detail<SQLiteResult::ConstraintExtendedResult>(),
              SQLiteResult::ConstraintExtendedResult::foreignKey);
    EXPECT_TRUE(db.isInAutocommitMode()) << "the open transaction was rolled back";
    EXPECT_EQ(db.prepare("SELECT count(*) FROM child;")->front<int>(), 0);
}

TEST_F(TransactionTests, BeginFailuresReachTheCallerAlone) {
    // The open transaction makes transaction()'s own BEGIN fail before the block runs.
    db.begin();
    bool called = false;
    EXPECT_EQ(thrownDescription<SQLiteError>([&] {
                  db.transaction([&](Database &) {
                      called = true;
                      return TransactionCompletion::commit;
                  });
              }),
              "Error beginning transaction [error(nil)]: cannot start a transaction within a transaction");
    EXPECT_FALSE(called);
    EXPECT_FALSE(db.isInAutocommitMode()) << "the transaction open before is untouched";
    // After this COMMIT no transaction is active, so both calls below fail with SQLite's message
    // passed through.
    db.commit();
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.commit(); }),
              "Error committing [error(nil)]: cannot commit - no transaction is active");
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.rollback(); }),
              "Error rolling back [error(nil)]: cannot rollback - no transaction is active");
}

// An I/O error inside the block makes SQLite roll the transaction back itself; the error passes on unchanged
// and no second ROLLBACK is issued.
TEST(TransactionFaults, AnIOErrorInTheBlockPassesOn) {
    // Declared before db, so db is destroyed before the directory and its file are removed.
    TemporaryDirectory directory;
    // The instance is shared, so its failWrites flag outlives this test; it is reset before the
    // first ASSERT, which would otherwise return with writes still failing.
    FaultInjectingVFS &vfs = FaultInjectingVFS::shared();
    sqlite3 *raw = nullptr;
    // A connection's VFS is chosen when it opens, so this test opens its own file instead of using
    // a default Database.
    ASSERT_EQ(sqlite3_open_v2((directory.path() / "faulty.sqlite").c_str(), &raw,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, FaultInjectingVFS::name),
              SQLITE_OK);
    Database db(raw);
    // A 10-page cache cannot hold 200 blobs of 1000 bytes, about 200 KB, so the insert below has
    // to write pages to the file before COMMIT.
    db.batch("PRAGMA cache_size = 10; CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    // Tracing starts after the setup batch, so only the transaction's statements are counted.
    auto &statements = traced(db);

    // Enough rows to spill the cache to the file mid-transaction, where the write fails.
    const auto error = thrownBy<SQLiteError>([&] {
        db.transaction([&](Database &db) {
            // Switched on inside the block, after BEGIN has run, so the failure lands on the
            // INSERT.
            vfs.failWrites = true;
            db.execute("INSERT INTO t SELECT randomblob(1000) FROM generate_series(1, 200);");
            return TransactionCompletion::commit;
        });
    });
    vfs.failWrites = false;
    ASSERT_TRUE(error);
    // The message is execute's, which shows transaction() passed the error on unchanged.
    EXPECT_EQ(error->message(), "Error executing statement");
    EXPECT_EQ(error->code().detail<SQLiteResult::IOErrExtendedResult>(), SQLiteResult::IOErrExtendedResult::write);
    EXPECT_GT(vfs.failedWrites.load(), 0);
    EXPECT_TRUE(db.isInAutocommitMode());
    EXPECT_EQ(std::count(statements.begin(), statements.end(), "ROLLBACK;"), 0);
    EXPECT_EQ(db.prepare("SELECT count(*) FROM t;")->front<int>(), 1);
}

// A COMMIT whose writes fail: SQLite rolls the transaction back itself, so the commit's error reaches the
// caller without a ROLLBACK of ours, and nothing of the transaction stays.
TEST(TransactionFaults, AFailingCommitLeavesNothing) {
    TemporaryDirectory directory;
    FaultInjectingVFS &vfs = FaultInjectingVFS::shared();
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2((directory.path() / "commit.sqlite").c_str(), &raw,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, FaultInjectingVFS::name),
              SQLITE_OK);
    Database db(raw);
    db.batch("CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    auto &statements = traced(db);

    const auto error = thrownBy<SQLiteError>([&] {
        db.transaction([&](Database &db) {
            db.execute("INSERT INTO t VALUES (2);");
            // Switched on after the insert, so only the writes of the COMMIT fail.
            vfs.failWrites = true;
            return TransactionCompletion::commit;
        });
    });
    vfs.failWrites = false;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error committing");
    EXPECT_EQ(error->code().detail<SQLiteResult::IOErrExtendedResult>(), SQLiteResult::IOErrExtendedResult::write);
    EXPECT_TRUE(db.isInAutocommitMode());
    EXPECT_EQ(std::count(statements.begin(), statements.end(), "ROLLBACK;"), 0);
    EXPECT_EQ(db.prepare("SELECT count(*) FROM t;")->front<int>(), 1);
}

TEST_F(TransactionTests, SavepointsInsideATransaction) {
    // The outer transaction makes the savepoints nest inside it instead of starting one.
    db.begin();
    std::set<std::string> names;
    auto &statements = traced(db);
    // The inner rollback undoes row 2 and the outer release keeps row 1, so the commit below
    // leaves one row.
    EXPECT_EQ(db.savepoint([&](Database &db) {
        db.execute("INSERT INTO t VALUES (1);");
        db.savepoint([&](Database &db) {
            db.execute("INSERT INTO t VALUES (2);");
            return SavepointCompletion::rollback;
        });
        return SavepointCompletion::release;
    }),
              SavepointCompletion::release);
    for (const std::string &statement : statements) {
        if (statement.starts_with("SAVEPOINT '")) {
            // "SAVEPOINT '" is 11 characters and the closing "';" 2 more, so a 49-character
            // statement yields the 36 characters between the quotes.
            const std::string name = statement.substr(11, statement.size() - 13);
            EXPECT_EQ(name.size(), 36u);
            EXPECT_TRUE(foundation::UUID::fromString(name));
            // Parsing and printing it back gives the same text, so the name is exactly a UUID's
            // canonical string.
            EXPECT_EQ(name, foundation::UUID::fromString(name)->uuidString());
            names.insert(name);
        }
    }
    EXPECT_EQ(names.size(), 2u) << "nested savepoints get different names";
    EXPECT_FALSE(db.isInAutocommitMode());
    db.commit();
    EXPECT_EQ(rows(), 1);
}

// Outside a transaction the outermost SAVEPOINT starts one and a ROLLBACK TO leaves it open, so
// savepoint() must also release it for autocommit mode to return.
TEST_F(TransactionTests, SavepointsOutsideATransactionLeaveNoneOpen) {
    EXPECT_EQ(db.savepoint([](Database &db) {
        db.execute("INSERT INTO t VALUES (1);");
        return SavepointCompletion::rollback;
    }),
              SavepointCompletion::rollback);
    EXPECT_TRUE(db.isInAutocommitMode());
    EXPECT_EQ(rows(), 0);

    EXPECT_THROW(db.savepoint([](Database &db) -> SavepointCompletion {
        db.execute("INSERT INTO t VALUES (1);");
        throw std::runtime_error("block");
    }),
                 std::runtime_error);
    EXPECT_TRUE(db.isInAutocommitMode());
    EXPECT_EQ(rows(), 0);

    // Releasing the outermost savepoint commits, so the row stays.
    db.savepoint([](Database &db) {
        db.execute("INSERT INTO t VALUES (1);");
        return SavepointCompletion::release;
    });
    EXPECT_TRUE(db.isInAutocommitMode());
    EXPECT_EQ(rows(), 1);
}

TEST_F(TransactionTests, SavepointErrors) {
    // The block's error wins over the errors of the clean-up, which finds the savepoint gone.
    EXPECT_THROW(db.savepoint([](Database &db) -> SavepointCompletion {
        db.execute("INSERT INTO t VALUES (1);");
        // This COMMIT ends the transaction the savepoint started and removes the savepoint, so the
        // row persists.
        db.execute("COMMIT;");
        throw std::runtime_error("block");
    }),
                 std::runtime_error);
    EXPECT_TRUE(db.isInAutocommitMode());
    EXPECT_EQ(rows(), 1);

    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.releaseSavepoint("missing"); }),
              "Error releasing savepoint [error(nil)]: no such savepoint: missing");
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.rollbackToSavepoint("missing"); }),
              "Error rolling back savepoint [error(nil)]: no such savepoint: missing");
    // beginSavepoint outside a transaction opens one, and releasing the only savepoint closes it
    // again.
    db.beginSavepoint("named");
    EXPECT_FALSE(db.isInAutocommitMode());
    db.releaseSavepoint("named");
    EXPECT_TRUE(db.isInAutocommitMode());
}
