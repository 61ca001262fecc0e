#include "database/Snapshot.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"
#include "database/DatabaseReadQueue.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/database/Thrown.h"

#include <gtest/gtest.h>

#include <memory>

using vantordb::Database;
using vantordb::DatabaseQueue;
using vantordb::DatabaseReadQueue;
using vantordb::Snapshot;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;

namespace {

std::int64_t rowCount(Database &db) {
    return db.prepare("SELECT count(*) FROM t;")->front<std::int64_t>();
}

// A file in WAL mode with a table t of one row, a writer and a reader on it.
class SnapshotTest : public ::testing::Test {
protected:
    SnapshotTest()
        : writer(directory.url("library.sqlite"), true),
          reader(Database::readingFrom, directory.url("library.sqlite")) {
        writer.batch("PRAGMA journal_mode = WAL; CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    }

    // A snapshot of the reader's current view.
    std::shared_ptr<Snapshot> snapshotNow() {
        reader.beginReadTransaction();
        rowCount(reader);
        auto snapshot = reader.takeSnapshot("main");
        reader.endReadTransaction();
        return snapshot;
    }

    TemporaryDirectory directory;
    Database writer;
    Database reader;
};

} // namespace

TEST_F(SnapshotTest, AnOpenedSnapshotShowsTheRowsAsTheyWere) {
    auto before = snapshotNow();
    writer.execute("INSERT INTO t VALUES (2);");

    reader.beginReadTransaction();
    reader.openSnapshot(*before, "main");
    EXPECT_EQ(rowCount(reader), 1);
    reader.endReadTransaction();
    reader.readTransaction([](Database &db) { EXPECT_EQ(rowCount(db), 2); });

    // A snapshot may be opened on another connection of the same file, once that connection has read the file
    // and so knows it is in WAL mode (SQLite's rule for a fresh connection).
    Database other(Database::readingFrom, directory.url("library.sqlite"));
    EXPECT_EQ(rowCount(other), 2);
    other.beginReadTransaction();
    other.openSnapshot(*before);
    EXPECT_EQ(rowCount(other), 1);
    other.endReadTransaction();
}

TEST_F(SnapshotTest, AnEarlierSnapshotComparesLessThanALaterOne) {
    auto earlier = snapshotNow();
    writer.execute("INSERT INTO t VALUES (2);");
    auto later = snapshotNow();
    auto sameAsLater = snapshotNow();

    EXPECT_TRUE(*earlier < *later);
    EXPECT_TRUE(*earlier <= *later);
    EXPECT_TRUE(*later > *earlier);
    EXPECT_TRUE(*later >= *earlier);
    EXPECT_FALSE(*later < *earlier);
    EXPECT_FALSE(*earlier == *later);
    EXPECT_TRUE(*earlier == *earlier);
    EXPECT_TRUE(*later == *sameAsLater);
    EXPECT_TRUE(*later <= *sameAsLater && *later >= *sameAsLater);
}

TEST_F(SnapshotTest, TakingOrOpeningOutsideAReadTransactionFails) {
    const auto taking = thrownBy<SQLiteError>([&] { reader.takeSnapshot("main"); });
    ASSERT_TRUE(taking);
    EXPECT_EQ(taking->message(), "Error opening database snapshot");
    EXPECT_EQ(taking->code().kind(), SQLiteResult::Kind::error);

    auto snapshot = snapshotNow();
    const auto outside = thrownBy<SQLiteError>([&] { reader.openSnapshot(*snapshot, "main"); });
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->message(), "Error opening database snapshot");
    EXPECT_EQ(outside->code().kind(), SQLiteResult::Kind::error);

    // Inside a read transaction that is still reading (a statement stepped and not reset) it is refused too.
    reader.beginReadTransaction();
    auto reading = reader.prepare("SELECT a FROM t;");
    ASSERT_TRUE(reading->nextRow());
    const auto opening = thrownBy<SQLiteError>([&] { reader.openSnapshot(*snapshot, "main"); });
    reading->reset();
    reader.endReadTransaction();
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->message(), "Error opening database snapshot");
    EXPECT_EQ(opening->code().kind(), SQLiteResult::Kind::error);
}

// SQLite's snapshot calls do not record their failure on the connection: the error carries what they answer.
TEST_F(SnapshotTest, AStateCheckpointedAwayCannotBeOpened) {
    auto snapshot = snapshotNow();
    writer.execute("INSERT INTO t VALUES (2);");
    writer.walCheckpoint(Database::WALCheckpointType::truncate);
    writer.execute("INSERT INTO t VALUES (3);");

    reader.beginReadTransaction();
    const auto error = thrownBy<SQLiteError>([&] { reader.openSnapshot(*snapshot); });
    reader.endReadTransaction();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error opening database snapshot");
    EXPECT_EQ(error->code().detail<SQLiteResult::ErrorExtendedResult>(), SQLiteResult::ErrorExtendedResult::snapshot);
}

TEST(Snapshot, ADatabaseNotInWALModeHasNoSnapshots) {
    TemporaryDirectory directory;
    Database db(directory.url("rollback-journal.sqlite"), true);
    db.execute("CREATE TABLE t (a);");
    db.beginReadTransaction();
    rowCount(db);
    const auto error = thrownBy<SQLiteError>([&] { db.takeSnapshot("main"); });
    db.endReadTransaction();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error opening database snapshot");
}

// The snapshot keeps its connection open: it is freed on that connection's terms after the Database has gone.
TEST_F(SnapshotTest, ASnapshotOutlivesItsDatabaseObject) {
    auto snapshot = std::make_unique<Database>(Database::readingFrom, directory.url("library.sqlite"));
    snapshot->beginReadTransaction();
    rowCount(*snapshot);
    std::shared_ptr<Snapshot> taken = snapshot->takeSnapshot();
    snapshot.reset();
    ASSERT_TRUE(taken->connection());
    EXPECT_TRUE(*taken == *taken);
}

TEST_F(SnapshotTest, SnapshotsOnReadQueues) {
    DatabaseQueue writeQueue(std::make_shared<Database>(directory.url("library.sqlite"), true),
                             "org.lyrafon.Lyrafon.Writer");
    DatabaseReadQueue readQueue(writeQueue, "org.lyrafon.Lyrafon.Reader");
    readQueue.beginReadTransaction();
    auto snapshot = readQueue.sync([](Database &db) {
        rowCount(db);
        return db.takeSnapshot();
    });
    readQueue.endReadTransaction();
    writeQueue.sync([](Database &db) { db.execute("DELETE FROM t;"); });
    readQueue.beginReadTransaction();
    EXPECT_EQ(readQueue.sync([&](Database &db) {
        db.openSnapshot(*snapshot);
        return rowCount(db);
    }),
              1);
    readQueue.endReadTransaction();
}
