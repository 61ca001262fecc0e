/*
 * Tests the Database wrappers for SQLite's update, commit, rollback and WAL commit hooks and its
 * busy handler, each installed from a C++ callable. The fixtures are an in-memory connection with
 * a table t and an attached schema aux, a WAL-mode file connection, and two file connections where
 * one holds a write lock. Captured lets a callable hold the only remaining owner of a shared
 * token, so the token expiring shows when the wrapper freed that callable's box. The tests check
 * what each hook receives and how its answer steers the commit or statement. They also check that
 * errors thrown by callables are logged and never passed on to SQLite.
 */
#include "database/Database.h"

#include "database/HookBoxes.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/database/Thrown.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using vantordb::Database;
using vantordb::HookBox;
using vantordb::HookBoxes;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;

namespace {

using RowChange = std::tuple<Database::RowChangeType, std::string, std::string, std::int64_t>;
using Change = Database::RowChangeType;

// The table name is pasted into the SQL, so only plain identifiers may be passed; the count is
// read as the first value of the single result row.
std::int64_t rowCount(Database &db, const std::string &table = "t") {
    return db.prepare("SELECT count(*) FROM " + table + ";")->front<std::int64_t>();
}

// An in-memory connection with a table t (a) of the rows 1, 2, 3 and an attached schema "aux" with a table u.
std::unique_ptr<Database> makeDatabase() {
    auto db = std::make_unique<Database>(true);
    // ATTACH ':memory:' adds a second, empty database named aux to the same connection, so hooks
    // can be seen naming a schema other than main.
    db->batch("CREATE TABLE t (a); INSERT INTO t VALUES (1), (2), (3);"
              "ATTACH ':memory:' AS aux; CREATE TABLE aux.u (b);");
    return db;
}

// A value that a callable captures, to see when the box holding the callable has been freed.
struct Captured {
    // Tests copy token into a callable and then reset this copy, which leaves the callable's box
    // as the only owner.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    // The weak_ptr keeps nothing alive; it expires once the last shared_ptr copy is gone, that is,
    // when the box holding the callable is destroyed.
    std::weak_ptr<int> watch = token;
    bool released() const { return watch.expired(); }
};

} // namespace

TEST(UpdateHook, ReportsEveryRowChangeWithSchemaTableAndRowid) {
    struct Case {
        const char *sql;
        std::vector<RowChange> expected;
    };
    // The UPDATE touches all three seed rows, so it gives three update reports in rowid order 1,
    // 2, 3; the explicit rowid 42 shows the given rowid is passed through; the SELECT writes
    // nothing, so it expects no report.
    const Case cases[] = {
        {"INSERT INTO t VALUES (4);", {{Change::insert, "main", "t", 4}}},
        {"UPDATE t SET a = a * 10;",
         {{Change::update, "main", "t", 1}, {Change::update, "main", "t", 2}, {Change::update, "main", "t", 3}}},
        {"DELETE FROM t WHERE a = 2;", {{Change::delete_, "main", "t", 2}}},
        {"INSERT INTO aux.u (rowid, b) VALUES (42, 'x');", {{Change::insert, "aux", "u", 42}}},
        {"SELECT * FROM t;", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // A fresh database per case keeps the seed rowids at 1, 2, 3 and makes the new row's rowid
        // 4.
        auto db = makeDatabase();
        std::vector<RowChange> changes;
        db->setUpdateHook([&](Change change, const std::string &database, const std::string &table,
                              std::int64_t rowid) { changes.emplace_back(change, database, table, rowid); });
        // results runs the SQL and hands each row to the empty lambda, so the SELECT case goes
        // through the same call as the writes.
        db->results(c.sql, [](const vantordb::Row &) {});
        EXPECT_EQ(changes, c.expected);
    }
}

// The collection relies on this: changes are reported inside the transaction, and a rollback discards them.
TEST(UpdateHook, ReportsBeforeTheTransactionCommits) {
    auto db = makeDatabase();
    bool committed = false;
    std::vector<bool> committedAtChange;
    // The commit hook sets committed, so each update report records whether the commit had been
    // reached yet.
    db->setCommitHook([&] {
        committed = true;
        return true;
    });
    db->setUpdateHook([&](Change, const std::string &, const std::string &, std::int64_t) {
        committedAtChange.push_back(committed);
    });
    db->transaction([](Database &db) {
        db.execute("INSERT INTO t VALUES (4), (5);");
        return Database::TransactionCompletion::commit;
    });
    // Both rows of the insert were reported while committed was still false.
    EXPECT_EQ(committedAtChange, (std::vector<bool>{false, false}));
    EXPECT_TRUE(committed);
}

TEST(UpdateHook, ReplacingAndRemovingFreeTheEarlierCallable) {
    auto db = makeDatabase();
    Captured first;
    Captured second;
    int firstCalls = 0;
    int secondCalls = 0;
    // Each lambda captures a copy of its token; after the resets below, each box is the only owner
    // of its token.
    db->setUpdateHook(
        [&, token = first.token](Change, const std::string &, const std::string &, std::int64_t) { ++firstCalls; });
    db->setUpdateHook(
        [&, token = second.token](Change, const std::string &, const std::string &, std::int64_t) { ++secondCalls; });
    first.token.reset();
    second.token.reset();
    // Installing the second hook freed the first box at once, not at the next change.
    EXPECT_TRUE(first.released());
    EXPECT_FALSE(second.released());
    // Only the current hook runs: one insert gives one call to the second callable and none to the
    // first.
    db->execute("INSERT INTO t VALUES (4);");
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);

    // Removal frees the box as well, and later changes call nothing.
    db->removeUpdateHook();
    EXPECT_TRUE(second.released());
    db->execute("INSERT INTO t VALUES (5);");
    EXPECT_EQ(secondCalls, 1);
    // Removing again, or a hook never installed, does nothing.
    db->removeUpdateHook();
    db->removeCommitHook();
    db->removeRollbackHook();
    db->removeWALCommitHook();
}

// A connection frees what is still installed after closing; LeakSanitizer checks that nothing stays.
TEST(Hooks, ClosingAConnectionFreesItsCallables) {
    Captured captured;
    {
        auto db = makeDatabase();
        // All five hook kinds share one token, so it expires only when every one of the five boxes
        // has been freed.
        db->setCommitHook([token = captured.token] { return true; });
        db->setRollbackHook([token = captured.token] {});
        db->setUpdateHook([token = captured.token](Change, const std::string &, const std::string &, std::int64_t) {});
        db->setWALCommitHook([token = captured.token](const std::string &, std::int64_t) { return 0; });
        db->setBusyHandler([token = captured.token](int) { return true; });
        captured.token.reset();
        // The boxes now hold the only copies, and they stay alive while db is open.
        EXPECT_FALSE(captured.released());
    }
    // Leaving the scope destroyed db, which freed every installed box.
    EXPECT_TRUE(captured.released());
}

// Closing with an open transaction rolls it back and calls the rollback hook during the close.
TEST(Hooks, ClosingWithAnOpenTransactionCallsTheRollbackHook) {
    int rollbacks = 0;
    {
        auto db = makeDatabase();
        db->setRollbackHook([&] { ++rollbacks; });
        // The transaction begun here is never finished, so destroying db has to roll it back;
        // rollbacks is declared outside the scope and outlives db.
        db->begin();
        db->execute("INSERT INTO t VALUES (4);");
    }
    EXPECT_EQ(rollbacks, 1);
}

TEST(CommitHook, AFalseAnswerTurnsTheCommitIntoARollback) {
    auto db = makeDatabase();
    int commits = 0;
    int rollbacks = 0;
    db->setRollbackHook([&] { ++rollbacks; });
    // Answering false makes SQLite turn the COMMIT into a rollback, which also runs the rollback
    // hook.
    db->setCommitHook([&] {
        ++commits;
        return false;
    });
    const auto error = thrownBy<SQLiteError>([&] {
        db->transaction([](Database &db) {
            db.execute("INSERT INTO t VALUES (4);");
            return Database::TransactionCompletion::commit;
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error committing");
    // The refused commit surfaces as a constraint error whose extended code names the commit hook.
    EXPECT_EQ(error->code().detail<SQLiteResult::ConstraintExtendedResult>(),
              SQLiteResult::ConstraintExtendedResult::commitHook);
    // Autocommit mode shows that no transaction is left open after the refusal.
    EXPECT_TRUE(db->isInAutocommitMode());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(rollbacks, 1);

    // A statement that commits on its own fails the same way.
    const auto single = thrownBy<SQLiteError>([&] { db->execute("INSERT INTO t VALUES (5);"); });
    ASSERT_TRUE(single);
    EXPECT_EQ(single->code().kind(), SQLiteResult::Kind::constraint);

    // With a hook that agrees, only the insert of 6 commits; 4 and 5 were rolled back, so t holds
    // 1, 2, 3, 6.
    db->setCommitHook([] { return true; });
    db->execute("INSERT INTO t VALUES (6);");
    EXPECT_EQ(db->prepare("SELECT a FROM t;")->leftmostColumn<std::int64_t>(), (std::vector<std::int64_t>{1, 2, 3, 6}));
}

// No error may unwind through SQLite: each trampoline catches it, logs it and answers SQLite safely.
TEST(Hooks, ErrorsOfCallablesNeverReachSQLite) {
    oslog::CaptureSink log;
    auto db = makeDatabase();
    db->setUpdateHook([](Change, const std::string &, const std::string &, std::int64_t) {
        throw std::runtime_error("Error recording change");
    });
    db->setRollbackHook([] { throw std::runtime_error("Error noting rollback"); });
    // The insert stands although the update hook threw; its error is only logged at info level.
    db->execute("INSERT INTO t VALUES (4);");
    EXPECT_EQ(rowCount(*db), 4);
    EXPECT_TRUE(log.contains(oslog::Level::info, "Error running update hook: Error recording change"));

    // A commit hook that throws refuses the commit.
    db->setCommitHook([]() -> bool { throw std::runtime_error("Error deciding"); });
    const auto error = thrownBy<SQLiteError>([&] { db->execute("INSERT INTO t VALUES (5);"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::constraint);
    EXPECT_EQ(rowCount(*db), 4);
    EXPECT_TRUE(log.contains(oslog::Level::info, "Error running commit hook: Error deciding"));
    EXPECT_TRUE(log.contains(oslog::Level::info, "Error running rollback hook: Error noting rollback"));
}

TEST(CommitHook, AnEmptyCallableRemovesTheHook) {
    auto db = makeDatabase();
    db->setCommitHook([] { return false; });
    // An empty CommitHook counts as removal, so the earlier hook that refused every commit no
    // longer runs and the insert commits.
    db->setCommitHook(Database::CommitHook());
    db->execute("INSERT INTO t VALUES (4);");
    EXPECT_EQ(rowCount(*db), 4);
}

class WALHookTest : public ::testing::Test {
protected:
    // WAL journaling needs a file, so the connection opens one in the temporary directory and
    // switches the journal mode before creating t.
    WALHookTest() : db(directory.url("library.sqlite"), true) {
        db.batch("PRAGMA journal_mode = WAL; CREATE TABLE t (a);");
    }

    // Whether SQLite's WAL slot is empty; asking empties it.
    bool walSlotIsEmpty() {
        // sqlite3_wal_hook returns the argument of the hook it replaces, so a null result means
        // nothing was installed; passing a null hook leaves the slot empty.
        return db.withUnsafeRawSQLiteDatabase(
            [](sqlite3 *handle) { return sqlite3_wal_hook(handle, nullptr, nullptr) == nullptr; });
    }

    TemporaryDirectory directory;
    Database db;
};

// On a fresh connection the slot holds the automatic-checkpoint threshold, which must not be taken for a box.
TEST_F(WALHookTest, IsCalledAfterEachCommitAndSwitchesAutomaticCheckpointsOff) {
    std::vector<std::pair<std::string, std::int64_t>> calls;
    // Installing this hook also removes SQLite's automatic checkpointing.
    db.setWALCommitHook([&](const std::string &database, std::int64_t pages) {
        calls.emplace_back(database, pages);
        return 0;
    });
    // Each insert commits on its own and calls the hook once; the page count grows from the first
    // call to the second because no automatic checkpoint shrinks the log.
    db.execute("INSERT INTO t VALUES (1);");
    db.execute("INSERT INTO t VALUES (2);");
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].first, "main");
    EXPECT_GT(calls[0].second, 0);
    EXPECT_GT(calls[1].second, calls[0].second);

    // After removal the third commit calls nothing, and the slot stays empty instead of going back
    // to the threshold.
    db.removeWALCommitHook();
    db.execute("INSERT INTO t VALUES (3);");
    EXPECT_EQ(calls.size(), 2U);
    // Automatic checkpointing is not restored by the removal.
    EXPECT_TRUE(walSlotIsEmpty());
}

TEST_F(WALHookTest, ANonZeroAnswerFailsTheStatementButTheCommitStands) {
    // Any non-zero answer fails the statement; SQLITE_FULL is used so its code can be told apart
    // from the plain error of the step.
    db.setWALCommitHook([](const std::string &, std::int64_t) { return SQLITE_FULL; });
    // The step fails with SQLITE_ERROR; SQLite keeps the hook's own code as the statement's error, which
    // resetting the statement reports.
    auto insert = db.prepare("INSERT INTO t VALUES (1);");
    const auto error = thrownBy<SQLiteError>([&] { insert->execute(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error executing statement");
    EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::error);
    const auto reported = thrownBy<SQLiteError>([&] { insert->reset(); });
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->code().kind(), SQLiteResult::Kind::full);
    db.removeWALCommitHook();
    // The row was committed in spite of the failed statement, so the count is 1.
    EXPECT_EQ(rowCount(db), 1);

    oslog::CaptureSink log;
    // A throwing hook fails the statement with a plain error, yet its commit also stands, which
    // gives 2 rows.
    db.setWALCommitHook(
        [](const std::string &, std::int64_t) -> std::int32_t { throw std::runtime_error("Error counting"); });
    const auto thrown = thrownBy<SQLiteError>([&] { db.execute("INSERT INTO t VALUES (2);"); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->code().kind(), SQLiteResult::Kind::error);
    EXPECT_EQ(rowCount(db), 2);
    EXPECT_TRUE(log.contains(oslog::Level::info, "Error running WAL commit hook: Error counting"));
}

// Setting the checkpoint threshold takes the slot without handing the box back; the connection still frees
// it, and a later hook installs normally.
TEST_F(WALHookTest, TheCheckpointThresholdReplacesTheHook) {
    Captured captured;
    int calls = 0;
    db.setWALCommitHook([&, token = captured.token](const std::string &, std::int64_t) {
        ++calls;
        return 0;
    });
    captured.token.reset();
    db.batch("PRAGMA wal_autocheckpoint = 500;");
    db.execute("INSERT INTO t VALUES (1);");
    EXPECT_EQ(calls, 0);
    // By the time this hook is installed the first box has been freed, and the new one is called
    // on the next commit.
    db.setWALCommitHook([&](const std::string &, std::int64_t) {
        ++calls;
        return 0;
    });
    EXPECT_TRUE(captured.released());
    db.execute("INSERT INTO t VALUES (2);");
    EXPECT_EQ(calls, 1);
}

// Two connections on one file: the holder keeps a write lock, the waiter's BEGIN IMMEDIATE is blocked.
class BusyTest : public ::testing::Test {
protected:
    // Both connections open the same file; the holder creates t and keeps an immediate transaction
    // open, so the waiter's immediate BEGIN cannot get the write lock.
    BusyTest() : holder(directory.url("library.sqlite"), true), waiter(directory.url("library.sqlite"), true) {
        holder.execute("CREATE TABLE t (a);");
        holder.begin(Database::TransactionType::immediate);
    }
    // The holder's transaction is rolled back so the fixture ends with no transaction open.
    ~BusyTest() override { holder.rollback(); }

    // The error of the blocked BEGIN.
    std::optional<SQLiteError> blockedBegin() {
        return thrownBy<SQLiteError>([&] { waiter.begin(Database::TransactionType::immediate); });
    }

    // Reads the busy-handler slot directly from the waiter's connection; it is null when no box is
    // installed.
    HookBox *busyBox() { return waiter.connection()->hookBoxes()[HookBoxes::busyHandler]; }

    TemporaryDirectory directory;
    Database holder;
    Database waiter;
};

TEST_F(BusyTest, TheHandlersAnswerDecidesWhetherToWait) {
    struct Case {
        int callsBeforeGivingUp;
        std::vector<int> expected;
    };
    // The handler gets the number of earlier calls, and true means give up: with 0 it gives up on
    // its first call, giving {0}; with 2 it answers false at 0 and 1 and true at 2, giving {0, 1,
    // 2}.
    for (const Case &c : {Case{0, {0}}, Case{2, {0, 1, 2}}}) {
        std::vector<int> calls;
        // Each pass installs a new handler, which replaces the one from the previous pass.
        waiter.setBusyHandler([&](int priorCalls) {
            calls.push_back(priorCalls);
            return priorCalls >= c.callsBeforeGivingUp;
        });
        const auto error = blockedBegin();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), "Error beginning transaction");
        EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::busy);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(BusyTest, TheTimeoutReplacesTheHandlerAndFreesIt) {
    Captured captured;
    int calls = 0;
    waiter.setBusyHandler([&, token = captured.token](int) {
        ++calls;
        return true;
    });
    captured.token.reset();
    ASSERT_NE(busyBox(), nullptr);
    // The busy timeout takes the same slot, so the wrapper frees the box and leaves the slot null.
    waiter.setBusyTimeout(1);
    EXPECT_TRUE(captured.released());
    EXPECT_EQ(busyBox(), nullptr);
    // The timeout runs out while the holder keeps its lock, and the replaced callable is never
    // called.
    const auto error = blockedBegin();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::busy);
    EXPECT_EQ(calls, 0);
}

TEST_F(BusyTest, ZeroTimeoutOrRemovalFailsABlockedStatementAtOnce) {
    // A zero timeout leaves no handler at all, so BEGIN fails busy without waiting.
    waiter.setBusyTimeout(0);
    EXPECT_EQ(blockedBegin().value().code().kind(), SQLiteResult::Kind::busy);

    Captured captured;
    waiter.setBusyHandler([token = captured.token](int) { return false; });
    captured.token.reset();
    // Removal frees the box and empties the slot, and the blocked BEGIN again fails at once.
    waiter.removeBusyHandler();
    EXPECT_TRUE(captured.released());
    EXPECT_EQ(busyBox(), nullptr);
    EXPECT_EQ(blockedBegin().value().code().kind(), SQLiteResult::Kind::busy);
}

TEST_F(BusyTest, ReplacingTheHandlerFreesTheEarlierOne) {
    Captured captured;
    waiter.setBusyHandler([token = captured.token](int) { return true; });
    captured.token.reset();
    int calls = 0;
    waiter.setBusyHandler([&](int) {
        ++calls;
        return true;
    });
    EXPECT_TRUE(captured.released());
    // The new handler gives up on its first call, so it is called exactly once.
    blockedBegin();
    EXPECT_EQ(calls, 1);
}

TEST_F(BusyTest, AHandlerThatThrowsStopsWaiting) {
    oslog::CaptureSink log;
    waiter.setBusyHandler([](int) -> bool { throw std::runtime_error("Error deciding"); });
    // A throwing handler counts as giving up: BEGIN fails busy and the error is logged.
    EXPECT_EQ(blockedBegin().value().code().kind(), SQLiteResult::Kind::busy);
    EXPECT_TRUE(log.contains(oslog::Level::info, "Error running busy handler: Error deciding"));
}
