/*
 * Tests for the `Database` wrapper. They cover opening in memory, temporary, from files and from a
 * raw handle, and connection properties and switches. They also check batch runs, WAL checkpoints
 * and backups. The last tests check that cached statements leave the shared connection free to
 * close, while a statement or row held outside keeps it open. Error cases are checked by their
 * exact descriptions, captured through `thrownBy` and `thrownDescription`.
 */
#include "database/Database.h"

#include "tests/support/TemporaryDirectory.h"
#include "Thrown.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;

namespace {

// Prepares `sql` and reads the first column of its first row as an integer, e.g. 1 for "SELECT
// count(*)" over a one-row table.
std::int64_t count(const Database &db, const std::string &sql) {
    return db.prepare(sql)->front<std::int64_t>();
}

} // namespace

TEST(DatabaseOpening, InMemoryAndTemporaryHaveNoFile) {
    // `true` opens an in-memory database and `false` a temporary one; neither has a file, so
    // asking for the URL of "main" throws.
    for (bool inMemory : {true, false}) {
        Database db(inMemory);
        db.execute("CREATE TABLE t (a);");
        db.execute("INSERT INTO t VALUES (1);");
        EXPECT_EQ(count(db, "SELECT count(*) FROM t;"), 1);
        EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.url("main"); }),
                  "The database \"main\" is a temporary or in-memory database");
    }
}

TEST(DatabaseOpening, FileURLs) {
    TemporaryDirectory directory;
    const auto url = directory.url("library.sqlite");
    {
        // The inner scope closes this writable connection before the read-only reader below opens
        // the same file.
        Database db(url, true);
        db.execute("CREATE TABLE t (a);");
        EXPECT_EQ(db.url("main"), url);
        EXPECT_FALSE(db.isReadOnly());
    }
    // The `readingFrom` tag opens the file read-only, so any write fails with SQLite's read-only
    // result kind.
    Database reader(Database::readingFrom, url);
    EXPECT_TRUE(reader.isReadOnly());
    const auto error = thrownBy<SQLiteError>([&] { reader.execute("INSERT INTO t VALUES (1);"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::readOnly);

    // The remembered answer can be overwritten; SQLite is not asked again.
    reader.setIsReadOnly(false);
    EXPECT_FALSE(reader.isReadOnly());
}

TEST(DatabaseOpening, MissingFileFails) {
    TemporaryDirectory directory;
    const auto url = directory.url("missing file.sqlite");
    const std::string expected =
        "Error opening database " + url.absoluteString() + " [cantOpen(nil)]: unable to open database file";
    // Both the read-only open and the `false` form fail the same way, and the check below shows
    // that neither one leaves a file behind.
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { Database db(Database::readingFrom, url); }), expected);
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { Database db(url, false); }), expected);
    EXPECT_FALSE(std::filesystem::exists(url.path()));
}

TEST(DatabaseOpening, WrapsARawHandle) {
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The wrapper hands back the very pointer it was given, and passes it to the block given to
    // `withUnsafeRawSQLiteDatabase`, whose result it returns. No transaction is open, so
    // autocommit reads 1.
    Database db(raw);
    EXPECT_EQ(db.handle(), raw);
    EXPECT_EQ(db.withUnsafeRawSQLiteDatabase([](sqlite3 *handle) { return sqlite3_get_autocommit(handle); }), 1);
}

TEST(DatabaseProperties, RowidsAndChanges) {
    Database db;
    // No row has been inserted yet, so there is no rowid to report.
    EXPECT_FALSE(db.lastInsertRowid());
    db.execute("CREATE TABLE t (a);");
    db.execute("INSERT INTO t VALUES (1), (2), (3);");
    // One statement inserting three rows gives rowids 1 to 3. The last is 3, and the statement's
    // change count is 3.
    EXPECT_EQ(db.lastInsertRowid(), 3);
    EXPECT_EQ(db.changes(), 3);
    db.execute("UPDATE t SET a = 0 WHERE rowid < 3;");
    EXPECT_EQ(db.changes(), 2);
    // The total adds up every change on the connection: 3 inserted plus 2 updated gives 5.
    EXPECT_EQ(db.totalChanges(), 5);
}

TEST(DatabaseProperties, TransactionState) {
    Database db;
    db.execute("CREATE TABLE t (a);");
    EXPECT_TRUE(db.isInAutocommitMode());
    EXPECT_EQ(db.transactionState(), Database::TransactionState::none);
    // `begin` by itself takes no lock: the state turns to read only once the SELECT below steps,
    // and to write once the INSERT runs.
    db.begin();
    EXPECT_FALSE(db.isInAutocommitMode());
    db.prepare("SELECT * FROM t;")->nextRow();
    EXPECT_EQ(db.transactionState("main"), Database::TransactionState::read);
    db.execute("INSERT INTO t VALUES (1);");
    EXPECT_EQ(db.transactionState(), Database::TransactionState::write);
    db.commit();
    // An unknown schema name makes SQLite return a plain error, which is reported with the schema
    // in the message.
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.transactionState("nope"); }),
              "Error getting transaction state for schema nope [error(nil)]: SQL logic error");
}

TEST(DatabaseProperties, AttachedDatabaseURLs) {
    TemporaryDirectory directory;
    Database db;
    const auto url = directory.url("attached.sqlite");
    // The attached file's URL is looked up by its schema name "other", and an unknown name throws
    // `DatabaseError`.
    db.execute("ATTACH DATABASE '" + url.path() + "' AS other;");
    EXPECT_EQ(db.url("other"), url);
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.url("missing"); }), "The database \"missing\" does not exist");
}

TEST(DatabaseProperties, Switches) {
    struct Switch {
        const char *name;
        bool (Database::*get)() const;
        void (Database::*set)(bool);
    };
    // Each entry pairs a getter and a setter through member pointers, so one loop checks all of
    // them the same way.
    const std::vector<Switch> switches = {
        {"enforcesForeignKeyConstraints", &Database::enforcesForeignKeyConstraints,
         &Database::setEnforcesForeignKeyConstraints},
        {"triggersAreEnabled", &Database::triggersAreEnabled, &Database::setTriggersAreEnabled},
        {"extensionLoadingIsEnabled", &Database::extensionLoadingIsEnabled, &Database::setExtensionLoadingIsEnabled},
        {"checkpointOnCloseIsDisabled", &Database::checkpointOnCloseIsDisabled,
         &Database::setCheckpointOnCloseIsDisabled},
        {"queryPlannerStabilityGuarantee", &Database::queryPlannerStabilityGuarantee,
         &Database::setQueryPlannerStabilityGuarantee},
        {"defensive", &Database::defensive, &Database::setDefensive},
        {"writableSchema", &Database::writableSchema, &Database::setWritableSchema},
        {"legacyAlterTableBehavior", &Database::legacyAlterTableBehavior, &Database::setLegacyAlterTableBehavior},
        {"doubleQuotedStringsInDMLAreEnabled", &Database::doubleQuotedStringsInDMLAreEnabled,
         &Database::setDoubleQuotedStringsInDMLAreEnabled},
        {"doubleQuotedStringsInDDLAreEnabled", &Database::doubleQuotedStringsInDDLAreEnabled,
         &Database::setDoubleQuotedStringsInDDLAreEnabled},
        {"viewsAreEnabled", &Database::viewsAreEnabled, &Database::setViewsAreEnabled},
        {"trustedSchema", &Database::trustedSchema, &Database::setTrustedSchema},
    };
    Database db;
    // Each switch is flipped and then set back to its first value, so later switches run against
    // an otherwise unchanged connection.
    for (const Switch &s : switches) {
        SCOPED_TRACE(s.name);
        const bool initial = (db.*s.get)();
        EXPECT_EQ((db.*s.get)(), initial) << "reading changed the switch";
        (db.*s.set)(!initial);
        EXPECT_EQ((db.*s.get)(), !initial);
        (db.*s.set)(initial);
        EXPECT_EQ((db.*s.get)(), initial);
    }
    // The switches act on the connection: double-quoted strings are refused by default and accepted once on.
    EXPECT_FALSE(db.doubleQuotedStringsInDMLAreEnabled());
    // While the setting is off, "not a column" is read as an identifier and fails. Once it is on,
    // the same text is taken as a string literal and prepares.
    EXPECT_THROW(db.execute("SELECT \"not a column\";"), SQLiteError);
    db.setDoubleQuotedStringsInDMLAreEnabled(true);
    EXPECT_NO_THROW(db.prepare("SELECT \"not a column\";"));
}

TEST(DatabaseProperties, Status) {
    Database db;
    db.execute("CREATE TABLE t (a);");
    // Creating a table uses page cache, so the current value is above zero.
    const auto [current, highwater] = db.status(Database::StatusParameter::cacheUsed);
    EXPECT_GT(current, 0);
    EXPECT_GE(highwater, 0);
    // The call also succeeds with `true` as its second argument.
    EXPECT_NO_THROW(db.status(Database::StatusParameter::lookasideUsed, true));
}

TEST(DatabaseBatch, RunsEveryStatementAndLeavesNullsOut) {
    Database db;
    std::vector<std::map<std::string, std::string>> rows;
    // Three statements in one string; only the SELECT yields rows, and the block gets each one as
    // a map from column name to text.
    db.batch(
        "CREATE TABLE t (a, b); INSERT INTO t VALUES (1, NULL), (NULL, 'x'); SELECT a, b FROM t;",
        [&](const std::unordered_map<std::string, std::string> &row) { rows.emplace_back(row.begin(), row.end()); });
    // NULL columns are left out of the map: (1, NULL) gives {a: 1} and (NULL, 'x') gives {b: x}.
    // The unordered maps are copied into ordered ones so they compare as whole vectors.
    const std::vector<std::map<std::string, std::string>> expected = {{{"a", "1"}}, {{"b", "x"}}};
    EXPECT_EQ(rows, expected);
    EXPECT_NO_THROW(db.batch("INSERT INTO t VALUES (2, 2); INSERT INTO t VALUES (3, 3);"));
    // With no row block, both inserts still run: 2 earlier rows plus 2 new ones give 4.
    EXPECT_EQ(count(db, "SELECT count(*) FROM t;"), 4);
}

TEST(DatabaseBatch, Errors) {
    Database db;
    const auto error = thrownBy<DatabaseError>([&] { db.batch("SELEC 1;"); });
    ASSERT_TRUE(error);
    // The general message and SQLite's own text come back separately as `message` and `details`.
    EXPECT_EQ(error->message(), "Error executing SQL");
    EXPECT_EQ(error->details(), "near \"SELEC\": syntax error");

    // An exception of the row block stops the run and reaches the caller as it was thrown.
    int calls = 0;
    EXPECT_THROW(db.batch("SELECT value FROM generate_series(1, 5);",
                          [&](const auto &) {
                              ++calls;
                              throw std::runtime_error("stop");
                          }),
                 std::runtime_error);
    // Only one call means the first row's exception ended the run before a second row was stepped.
    EXPECT_EQ(calls, 1);
}

TEST(DatabaseMaintenance, WALCheckpoint) {
    TemporaryDirectory directory;
    Database db(directory.url("wal.sqlite"));
    db.batch("PRAGMA journal_mode = WAL; CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    // Writes in WAL mode go to the "-wal" file beside the database, so it is not empty before the
    // checkpoint.
    EXPECT_GT(std::filesystem::file_size(directory.path() / "wal.sqlite-wal"), 0u);
    db.walCheckpoint(Database::WALCheckpointType::truncate);
    // A truncating checkpoint copies the log into the database and cuts the log file to zero
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(directory.path() / "wal.sqlite-wal"), 0u);
    EXPECT_NO_THROW(db.walCheckpoint());
}

TEST(DatabaseMaintenance, BackupCopiesTheDatabase) {
    TemporaryDirectory directory;
    Database db;
    // Small 512-byte pages spread the 100 rows over several pages, so the copy takes more than one
    // step.
    db.batch("PRAGMA page_size = 512; CREATE TABLE t (a); INSERT INTO t SELECT value FROM generate_series(1, 100);");
    std::vector<std::pair<int, int>> progress;
    db.backup(directory.url("copy.sqlite"), [&](int remaining, int total) { progress.emplace_back(remaining, total); });
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, 0);
    // The test expects one callback per step of five pages, rounded up: 23 total pages would give
    // (23 + 4) / 5 = 5 callbacks. The last callback reports 0 pages remaining.
    EXPECT_EQ(static_cast<int>(progress.size()), (progress.back().second + 4) / 5);

    Database copy(Database::readingFrom, directory.url("copy.sqlite"));
    // The copy holds the numbers 1 to 100, whose sum is 5050.
    EXPECT_EQ(count(copy, "SELECT sum(a) FROM t;"), 5050);
}

TEST(DatabaseMaintenance, BackupFailures) {
    TemporaryDirectory directory;
    Database db;
    db.execute("CREATE TABLE t (a);");

    // A destination that is no database: the copy fails, and the destination is closed all the same.
    { std::ofstream(directory.path() / "garbage.sqlite") << std::string(4096, 'x'); }
    // A file of 4096 'x' bytes has no database header, so SQLite reports it as not a database.
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.backup(directory.url("garbage.sqlite")); }),
              "Unable to backup database [notADB]: file is not a database");

    // SQLite refuses to start a backup at all.
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.backup(db); }),
              "Unable to backup database [error(nil)]: source and destination must be distinct");
    Database busy;
    busy.execute("CREATE TABLE u (a);");
    busy.begin();
    // Stepping a SELECT inside `begin` opens a read transaction on `busy`, which SQLite refuses to
    // overwrite while it is in use.
    busy.prepare("SELECT * FROM u;")->nextRow();
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { db.backup(busy); }),
              "Unable to backup database [error(nil)]: destination database is in use");
}

TEST(DatabaseOwnership, CachedStatementsDoNotKeepTheConnectionOpen) {
    // Statements are cached under a string key and an integer key. Once the last owner of `db` is
    // gone, the weak pointer shows the connection has closed as well.
    auto db = std::make_shared<Database>();
    db->prepareStatement("SELECT 1;", "one");
    db->prepareStatement("SELECT 2;", 2);
    std::weak_ptr<vantordb::Connection> connection = db->connection();
    db.reset();
    EXPECT_TRUE(connection.expired());
}

TEST(DatabaseOwnership, AStatementHeldOutsideKeepsTheConnectionOpen) {
    auto db = std::make_shared<Database>();
    db->prepareStatement("SELECT 7;", "seven");
    // This copy of the cached statement, held outside the database, is enough to keep the
    // connection alive after `db` is released.
    auto statement = db->preparedStatement("seven");
    std::weak_ptr<vantordb::Connection> connection = db->connection();
    db.reset();
    ASSERT_FALSE(connection.expired());
    EXPECT_EQ(statement->front<int>(), 7);

    // A row keeps its statement, and so the connection.
    statement->reset();
    auto row = statement->nextRow();
    // Releasing the statement leaves the row, which still holds it; only when the row goes does
    // the connection close.
    statement.reset();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value<int>(0), 7);
    EXPECT_FALSE(connection.expired());
    row.reset();
    EXPECT_TRUE(connection.expired());
}
