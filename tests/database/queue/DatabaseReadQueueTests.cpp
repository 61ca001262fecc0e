/*
 * Tests a read-only queue that opens a second connection to the file a DatabaseQueue writes, and
 * checks that a read transaction keeps the reader's view fixed across the writer's commits until
 * it ends or is updated. Each fixture test builds a WAL-mode file through the writer, with table t
 * holding one row, and then opens the reader on it. Counting rows before and after an insert
 * through the writer shows whether the view has moved. The remaining tests cover ending twice,
 * throwing blocks, async delivery, read-only refusal, quality-of-service inheritance and the
 * refusal of in-memory or missing files.
 */
#include "database/DatabaseReadQueue.h"

#include "database/DatabaseQueue.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/database/Thrown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

using dispatch::DispatchQoS;
using foundation::Result;
using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::DatabaseQueue;
using vantordb::DatabaseReadQueue;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;

namespace {

// Serves as the probe for which state a connection sees: it answers 1 before the writer's insert
// and 2 once the reader's view includes it.
std::int64_t rowCount(Database &db) {
    return db.prepare("SELECT count(*) FROM t;")->front<std::int64_t>();
}

// A writer over a file in WAL mode with a table t holding one row, and a reader of the same file.
class ReadQueueTest : public ::testing::Test {
protected:
    // WAL mode is what lets a reader's open transaction keep its older view while the writer
    // commits. Every reader is constructed after this batch has run, so the file, table and first
    // row already exist.
    ReadQueueTest() : writer(directory.url("library.sqlite"), "org.lyrafon.Lyrafon.Collection", DispatchQoS::utility) {
        writer.sync(
            [](Database &db) { db.batch("PRAGMA journal_mode = WAL; CREATE TABLE t (a); INSERT INTO t VALUES (1);"); });
    }

    // Runs synchronously on the writer's queue, so when it returns row 2 is committed; the tests
    // call it from inside the reader's blocks.
    void insertThroughWriter() {
        writer.sync([](Database &db) { db.execute("INSERT INTO t VALUES (2);"); });
    }

    TemporaryDirectory directory;
    DatabaseQueue writer;
};

} // namespace

TEST_F(ReadQueueTest, AReadTransactionKeepsItsViewAcrossAWritersCommit) {
    DatabaseReadQueue reader(writer, "org.lyrafon.Lyrafon.Reader");
    std::int64_t before = 0;
    std::int64_t after = 0;
    // Both counts fall inside one read transaction with the commit between them, so both see 1; a
    // later sync outside any transaction sees 2.
    reader.readTransaction([&](Database &db) {
        before = rowCount(db);
        insertThroughWriter();
        after = rowCount(db);
    });
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(reader.sync(rowCount), 2);
    // Autocommit mode after readTransaction returns shows the transaction was closed.
    EXPECT_TRUE(reader.sync([](Database &db) { return db.isInAutocommitMode(); }));
}

TEST_F(ReadQueueTest, UpdateReadTransactionMovesTheViewForward) {
    DatabaseReadQueue reader(writer, "org.lyrafon.Lyrafon.Reader");
    reader.beginReadTransaction();
    EXPECT_EQ(reader.sync(rowCount), 1);
    insertThroughWriter();
    EXPECT_EQ(reader.sync(rowCount), 1);
    // Moves the still-open transaction forward so it sees row 2; it stays open until
    // endReadTransaction.
    reader.updateReadTransaction();
    EXPECT_EQ(reader.sync(rowCount), 2);
    reader.endReadTransaction();
    EXPECT_TRUE(reader.sync([](Database &db) { return db.isInAutocommitMode(); }));
}

TEST_F(ReadQueueTest, UpdateReadTransactionWithoutATransactionOnlyBeginsOne) {
    DatabaseReadQueue reader(writer, "org.lyrafon.Lyrafon.Reader");
    // With no transaction open, the update simply begins one, which turns autocommit off.
    reader.updateReadTransaction();
    EXPECT_FALSE(reader.sync([](Database &db) { return db.isInAutocommitMode(); }));
    reader.endReadTransaction();
    // Ending again finds no transaction.
    const auto error = thrownBy<SQLiteError>([&] { reader.endReadTransaction(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Error rolling back [error(nil)]: cannot rollback - no transaction is active");
}

TEST_F(ReadQueueTest, AReadTransactionWhoseBlockThrowsEndsAndRethrows) {
    DatabaseReadQueue reader(writer, "org.lyrafon.Lyrafon.Reader");
    // The block's exception reaches the caller unchanged, and the transaction is still ended, as
    // the autocommit check shows.
    EXPECT_THROW(reader.readTransaction([](Database &db) {
        rowCount(db);
        throw std::runtime_error("Error reading");
    }),
                 std::runtime_error);
    EXPECT_TRUE(reader.sync([](Database &db) { return db.isInAutocommitMode(); }));

    // A block that ends the transaction itself makes the closing ROLLBACK fail; that error is the outcome.
    const auto error =
        thrownBy<SQLiteError>([&] { reader.readTransaction([](Database &db) { db.endReadTransaction(); }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error rolling back");
}

TEST_F(ReadQueueTest, AsyncReadTransactionDeliversOnTheQueue) {
    DatabaseReadQueue reader(writer, "org.lyrafon.Lyrafon.Reader");
    // Runs once cleanly and once with a query on a missing table, which must arrive as a failed
    // Result rather than a thrown exception.
    for (bool fails : {false, true}) {
        std::promise<std::pair<Result<void>, bool>> delivered;
        std::int64_t count = 0;
        reader.asyncReadTransaction(
            nullptr, DispatchQoS::default_,
            [&, fails](Database &db) {
                count = rowCount(db);
                if (fails) {
                    db.execute("SELECT * FROM missing;");
                }
            },
            [&, queue = reader.queue()](Result<void> result) {
                // Reports the result and whether completion runs while the reader's queue is held;
                // the promise hands both to the test thread.
                delivered.set_value({result, dispatch::currentThreadHolds(*queue)});
            });
        auto future = delivered.get_future();
        // A bounded wait turns a completion that never arrives into a failure rather than a hang.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        auto [result, onQueue] = future.get();
        EXPECT_TRUE(onQueue);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(result.isFailure(), fails);
        EXPECT_TRUE(reader.sync([](Database &db) { return db.isInAutocommitMode(); }));
    }
}

TEST_F(ReadQueueTest, WritingThroughTheReadersConnectionFailsReadOnly) {
    DatabaseReadQueue reader(writer, "org.lyrafon.Lyrafon.Reader");
    // The reader's connection is read-only, so the insert fails with the readOnly result kind.
    EXPECT_TRUE(reader.sync([](Database &db) { return db.isReadOnly(); }));
    const auto error =
        thrownBy<SQLiteError>([&] { reader.sync([](Database &db) { db.execute("INSERT INTO t VALUES (3);"); }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::readOnly);
}

TEST_F(ReadQueueTest, ReaderOfAWriteQueueTakesItsQualityOfServiceUnlessGivenOne) {
    // Given no QoS, the reader takes the writer's utility QoS but keeps its own label.
    DatabaseReadQueue inherited(writer, "org.lyrafon.Lyrafon.Reader");
    EXPECT_EQ(inherited.queue()->label(), "org.lyrafon.Lyrafon.Reader");
    EXPECT_EQ(inherited.queue()->qos(), DispatchQoS::utility);

    auto target = dispatch::DispatchQueue::create("org.lyrafon.Lyrafon.Tests.Target");
    // An explicit QoS and target queue override the inherited ones; the block runs while the
    // target is held.
    DatabaseReadQueue given(writer, "org.lyrafon.Lyrafon.Reader", DispatchQoS::userInitiated, target);
    EXPECT_EQ(given.queue()->qos(), DispatchQoS::userInitiated);
    EXPECT_TRUE(given.sync([&](Database &) { return dispatch::currentThreadHolds(*target); }));

    // Built from the URL instead of a queue, it reads the same file.
    DatabaseReadQueue byURL(directory.url("library.sqlite"), "org.lyrafon.Lyrafon.Reader");
    EXPECT_EQ(byURL.sync(rowCount), 1);
}

TEST(DatabaseReadQueue, ReaderOfAnInMemoryWriterIsRefused) {
    // A writer built without a URL is in-memory, which a second connection cannot share, so the
    // reader is refused.
    DatabaseQueue writer("org.lyrafon.Lyrafon.Tests");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { DatabaseReadQueue reader(writer, "org.lyrafon.Lyrafon.Reader"); }),
              "The database \"main\" is a temporary or in-memory database");
}

TEST(DatabaseReadQueue, AMissingFileIsRefused) {
    TemporaryDirectory directory;
    const auto url = directory.url("missing.sqlite");
    // Opening for reading does not create the file; the error names its absolute URL.
    const auto error = thrownBy<SQLiteError>([&] { DatabaseReadQueue reader(url, "org.lyrafon.Lyrafon.Reader"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error opening database " + url.absoluteString());
}

// Shows the same pinning and update directly on two Database connections, without queues.
TEST(DatabaseReadTransactions, OnTheConnectionItself) {
    TemporaryDirectory directory;
    Database writer(directory.url("library.sqlite"), true);
    writer.batch("PRAGMA journal_mode = WAL; CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    Database reader(Database::readingFrom, directory.url("library.sqlite"));
    reader.readTransaction([&](Database &db) {
        EXPECT_EQ(rowCount(db), 1);
        writer.execute("INSERT INTO t VALUES (2);");
        EXPECT_EQ(rowCount(db), 1);
        db.updateReadTransaction();
        EXPECT_EQ(rowCount(db), 2);
    });
    EXPECT_TRUE(reader.isInAutocommitMode());
}
