/*
 * Checks the mapping between SQLite's integer result codes and SQLiteResult, and the text that
 * SQLiteError and DatabaseError build from their parts. A SQLiteResult is built from a raw code
 * and read back through kind(), hasDetail(), detail<T>(), resultCode() and description(). Two
 * tables drive the round-trip tests: one of extended codes that carry a typed detail, and one of
 * primary codes that carry none. Further tests cover codes outside both tables and construction
 * from a detail enumerator. The last tests cover errors built from a bare code, or from an open
 * connection whose last failure supplies the extended code and message.
 */
#include "database/DatabaseError.h"
#include "database/SQLiteError.h"
#include "database/SQLiteResult.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

using vantordb::DatabaseError;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;
using Kind = SQLiteResult::Kind;

namespace {

// One row of the extended-code table: the raw code given to the constructor, the kind it must map
// to, and the exact text description() must produce, which also labels failures through
// SCOPED_TRACE.
struct DetailCase {
    int code;
    Kind kind;
    const char *description;
};

// Every listed extended code, checked against SQLite's own constants so that a typo in either table shows.
const std::vector<DetailCase> detailCases = {
    {SQLITE_OK_LOAD_PERMANENTLY, Kind::ok, "ok(Optional(VantorDB.SQLiteResult.OKExtendedResult.loadPermanently))"},
    {SQLITE_OK_SYMLINK, Kind::ok, "ok(Optional(VantorDB.SQLiteResult.OKExtendedResult.symLink))"},
    {SQLITE_ERROR_MISSING_COLLSEQ, Kind::error,
     "error(Optional(VantorDB.SQLiteResult.ErrorExtendedResult.missingCollSeq))"},
    {SQLITE_ERROR_RETRY, Kind::error, "error(Optional(VantorDB.SQLiteResult.ErrorExtendedResult.retry))"},
    {SQLITE_ERROR_SNAPSHOT, Kind::error, "error(Optional(VantorDB.SQLiteResult.ErrorExtendedResult.snapshot))"},
    {SQLITE_ERROR_RESERVESIZE, Kind::error, "error(Optional(VantorDB.SQLiteResult.ErrorExtendedResult.reserveSize))"},
    {SQLITE_ERROR_KEY, Kind::error, "error(Optional(VantorDB.SQLiteResult.ErrorExtendedResult.key))"},
    {SQLITE_ERROR_UNABLE, Kind::error, "error(Optional(VantorDB.SQLiteResult.ErrorExtendedResult.unable))"},
    {SQLITE_ABORT_ROLLBACK, Kind::abort, "abort(Optional(VantorDB.SQLiteResult.AbortExtendedResult.rollback))"},
    {SQLITE_BUSY_RECOVERY, Kind::busy, "busy(Optional(VantorDB.SQLiteResult.BusyExtendedResult.recovery))"},
    {SQLITE_BUSY_SNAPSHOT, Kind::busy, "busy(Optional(VantorDB.SQLiteResult.BusyExtendedResult.snapshot))"},
    {SQLITE_BUSY_TIMEOUT, Kind::busy, "busy(Optional(VantorDB.SQLiteResult.BusyExtendedResult.timeout))"},
    {SQLITE_LOCKED_SHAREDCACHE, Kind::locked,
     "locked(Optional(VantorDB.SQLiteResult.LockedExtendedResult.sharedCache))"},
    {SQLITE_LOCKED_VTAB, Kind::locked, "locked(Optional(VantorDB.SQLiteResult.LockedExtendedResult.vtab))"},
    {SQLITE_READONLY_RECOVERY, Kind::readOnly,
     "readOnly(Optional(VantorDB.SQLiteResult.ReadOnlyExtendedResult.recovery))"},
    {SQLITE_READONLY_CANTLOCK, Kind::readOnly,
     "readOnly(Optional(VantorDB.SQLiteResult.ReadOnlyExtendedResult.cantLock))"},
    {SQLITE_READONLY_ROLLBACK, Kind::readOnly,
     "readOnly(Optional(VantorDB.SQLiteResult.ReadOnlyExtendedResult.rollback))"},
    {SQLITE_READONLY_DBMOVED, Kind::readOnly,
     "readOnly(Optional(VantorDB.SQLiteResult.ReadOnlyExtendedResult.dbMoved))"},
    {SQLITE_READONLY_CANTINIT, Kind::readOnly,
     "readOnly(Optional(VantorDB.SQLiteResult.ReadOnlyExtendedResult.cantInit))"},
    {SQLITE_READONLY_DIRECTORY, Kind::readOnly,
     "readOnly(Optional(VantorDB.SQLiteResult.ReadOnlyExtendedResult.directory))"},
    {SQLITE_IOERR_READ, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.read))"},
    {SQLITE_IOERR_SHORT_READ, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.shortRead))"},
    {SQLITE_IOERR_WRITE, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.write))"},
    {SQLITE_IOERR_FSYNC, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.fSync))"},
    {SQLITE_IOERR_DIR_FSYNC, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.dirFSync))"},
    {SQLITE_IOERR_TRUNCATE, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.truncate))"},
    {SQLITE_IOERR_FSTAT, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.fStat))"},
    {SQLITE_IOERR_UNLOCK, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.unlock))"},
    {SQLITE_IOERR_RDLOCK, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.rdLock))"},
    {SQLITE_IOERR_DELETE, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.delete))"},
    {SQLITE_IOERR_BLOCKED, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.blocked))"},
    {SQLITE_IOERR_NOMEM, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.noMem))"},
    {SQLITE_IOERR_ACCESS, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.access))"},
    {SQLITE_IOERR_CHECKRESERVEDLOCK, Kind::ioErr,
     "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.checkReservedLock))"},
    {SQLITE_IOERR_LOCK, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.lock))"},
    {SQLITE_IOERR_CLOSE, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.close))"},
    {SQLITE_IOERR_DIR_CLOSE, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.dirClose))"},
    {SQLITE_IOERR_SHMOPEN, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.shmOpen))"},
    {SQLITE_IOERR_SHMSIZE, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.shmSize))"},
    {SQLITE_IOERR_SHMLOCK, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.shmLock))"},
    {SQLITE_IOERR_SHMMAP, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.shmMap))"},
    {SQLITE_IOERR_SEEK, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.seek))"},
    {SQLITE_IOERR_DELETE_NOENT, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.deleteNoEnt))"},
    {SQLITE_IOERR_MMAP, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.mmap))"},
    {SQLITE_IOERR_GETTEMPPATH, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.getTempPath))"},
    {SQLITE_IOERR_CONVPATH, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.convPath))"},
    {SQLITE_IOERR_VNODE, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.vnode))"},
    {SQLITE_IOERR_AUTH, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.auth))"},
    {SQLITE_IOERR_BEGIN_ATOMIC, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.beginAtomic))"},
    {SQLITE_IOERR_COMMIT_ATOMIC, Kind::ioErr,
     "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.commitAtomic))"},
    {SQLITE_IOERR_ROLLBACK_ATOMIC, Kind::ioErr,
     "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.rollbackAtomic))"},
    {SQLITE_IOERR_DATA, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.data))"},
    {SQLITE_IOERR_CORRUPTFS, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.corruptFS))"},
    {SQLITE_IOERR_IN_PAGE, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.inPage))"},
    {SQLITE_IOERR_BADKEY, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.badkey))"},
    {SQLITE_IOERR_CODEC, Kind::ioErr, "ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.codec))"},
    {SQLITE_CORRUPT_VTAB, Kind::corrupt, "corrupt(Optional(VantorDB.SQLiteResult.CorruptExtendedResult.vtab))"},
    {SQLITE_CORRUPT_SEQUENCE, Kind::corrupt, "corrupt(Optional(VantorDB.SQLiteResult.CorruptExtendedResult.sequence))"},
    {SQLITE_CORRUPT_INDEX, Kind::corrupt, "corrupt(Optional(VantorDB.SQLiteResult.CorruptExtendedResult.index))"},
    {SQLITE_CANTOPEN_NOTEMPDIR, Kind::cantOpen,
     "cantOpen(Optional(VantorDB.SQLiteResult.CantOpenExtendedResult.noTempDir))"},
    {SQLITE_CANTOPEN_ISDIR, Kind::cantOpen, "cantOpen(Optional(VantorDB.SQLiteResult.CantOpenExtendedResult.isDir))"},
    {SQLITE_CANTOPEN_FULLPATH, Kind::cantOpen,
     "cantOpen(Optional(VantorDB.SQLiteResult.CantOpenExtendedResult.fullPath))"},
    {SQLITE_CANTOPEN_CONVPATH, Kind::cantOpen,
     "cantOpen(Optional(VantorDB.SQLiteResult.CantOpenExtendedResult.convPath))"},
    {SQLITE_CANTOPEN_DIRTYWAL, Kind::cantOpen,
     "cantOpen(Optional(VantorDB.SQLiteResult.CantOpenExtendedResult.dirtyWAL))"},
    {SQLITE_CANTOPEN_SYMLINK, Kind::cantOpen,
     "cantOpen(Optional(VantorDB.SQLiteResult.CantOpenExtendedResult.symLink))"},
    {SQLITE_CONSTRAINT_CHECK, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.check))"},
    {SQLITE_CONSTRAINT_COMMITHOOK, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.commitHook))"},
    {SQLITE_CONSTRAINT_FOREIGNKEY, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.foreignKey))"},
    {SQLITE_CONSTRAINT_FUNCTION, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.function))"},
    {SQLITE_CONSTRAINT_NOTNULL, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.notNull))"},
    {SQLITE_CONSTRAINT_PRIMARYKEY, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.primaryKey))"},
    {SQLITE_CONSTRAINT_TRIGGER, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.trigger))"},
    {SQLITE_CONSTRAINT_UNIQUE, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.unique))"},
    {SQLITE_CONSTRAINT_VTAB, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.vtab))"},
    {SQLITE_CONSTRAINT_ROWID, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.rowid))"},
    {SQLITE_CONSTRAINT_PINNED, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.pinned))"},
    {SQLITE_CONSTRAINT_DATATYPE, Kind::constraint,
     "constraint(Optional(VantorDB.SQLiteResult.ConstraintExtendedResult.datatype))"},
    {SQLITE_AUTH_USER, Kind::auth, "auth(Optional(VantorDB.SQLiteResult.AuthExtendedResult.user))"},
    {SQLITE_NOTICE_RECOVER_WAL, Kind::notice,
     "notice(Optional(VantorDB.SQLiteResult.NoticeExtendedResult.recoverWAL))"},
    {SQLITE_NOTICE_RECOVER_ROLLBACK, Kind::notice,
     "notice(Optional(VantorDB.SQLiteResult.NoticeExtendedResult.recoverRollback))"},
    {SQLITE_NOTICE_RBU, Kind::notice, "notice(Optional(VantorDB.SQLiteResult.NoticeExtendedResult.rbu))"},
    {SQLITE_WARNING_AUTOINDEX, Kind::warning,
     "warning(Optional(VantorDB.SQLiteResult.WarningExtendedResult.autoindex))"},
};

// Same shape as DetailCase, kept as its own type for the table of primary codes, where no detail
// is expected.
struct PrimaryCase {
    int code;
    Kind kind;
    const char *description;
};

// Primary codes 0 to 28 plus 100 and 101, written as plain numbers so they pin the numeric mapping
// itself. Kinds that can carry a detail print with "(nil)" when it is absent, as in "busy(nil)",
// while kinds that never carry one print as a bare name, as in "perm"; that split matches the
// kinds that appear in detailCases.
const std::vector<PrimaryCase> primaryCases = {
    {0, Kind::ok, "ok(nil)"},
    {1, Kind::error, "error(nil)"},
    {2, Kind::internal, "internal"},
    {3, Kind::perm, "perm"},
    {4, Kind::abort, "abort(nil)"},
    {5, Kind::busy, "busy(nil)"},
    {6, Kind::locked, "locked(nil)"},
    {7, Kind::noMem, "noMem"},
    {8, Kind::readOnly, "readOnly(nil)"},
    {9, Kind::interrupt, "interrupt"},
    {10, Kind::ioErr, "ioErr(nil)"},
    {11, Kind::corrupt, "corrupt(nil)"},
    {12, Kind::notFound, "notFound"},
    {13, Kind::full, "full"},
    {14, Kind::cantOpen, "cantOpen(nil)"},
    {15, Kind::protocol, "protocol"},
    {16, Kind::empty, "empty"},
    {17, Kind::schema, "schema"},
    {18, Kind::tooBig, "tooBig"},
    {19, Kind::constraint, "constraint(nil)"},
    {20, Kind::mismatch, "mismatch"},
    {21, Kind::misuse, "misuse"},
    {22, Kind::noLFS, "noLFS"},
    {23, Kind::auth, "auth(nil)"},
    {24, Kind::format, "format"},
    {25, Kind::range, "range"},
    {26, Kind::notADB, "notADB"},
    {27, Kind::notice, "notice(nil)"},
    {28, Kind::warning, "warning(nil)"},
    {100, Kind::row, "row"},
    {101, Kind::done, "done"},
};

} // namespace

// For every extended code, the kind, the presence of a detail, the full code and the text must all
// come back from one construction; resultCode() equal to the input shows that the detail is kept,
// not folded back into the primary code.
TEST(SQLiteResult, EveryDetailCodeRoundTrips) {
    for (const DetailCase &c : detailCases) {
        // Tags each failure with the case's description, since a failing check inside the loop
        // otherwise reports only its line.
        SCOPED_TRACE(c.description);
        SQLiteResult result(c.code);
        EXPECT_EQ(result.kind(), c.kind);
        EXPECT_TRUE(result.hasDetail());
        EXPECT_EQ(result.resultCode(), c.code);
        EXPECT_EQ(result.description(), c.description);
    }
}

// Each primary code must map to its kind with no detail, and resultCode() must return the same
// number unchanged, e.g. 101 gives Kind::done and 101.
TEST(SQLiteResult, PrimaryCodesHaveNoDetail) {
    for (const PrimaryCase &c : primaryCases) {
        SCOPED_TRACE(c.description);
        SQLiteResult result(c.code);
        EXPECT_EQ(result.kind(), c.kind);
        EXPECT_FALSE(result.hasDetail());
        EXPECT_EQ(result.resultCode(), c.code);
        EXPECT_EQ(result.description(), c.description);
    }
}

// detail<T>() yields a value only when the result's kind owns the requested enum and a detail is
// present. In 2067 = 19 + 8 × 256 the low byte 19 is the constraint primary code from
// primaryCases, so the result is of the constraint kind and its detail reads as unique; 517 = 5 +
// 2 × 256 lands on busy the same way.
TEST(SQLiteResult, TypedDetails) {
    using Constraint = SQLiteResult::ConstraintExtendedResult;
    EXPECT_EQ(SQLiteResult(2067).detail<Constraint>(), Constraint::unique);
    EXPECT_EQ(SQLiteResult(3091).detail<Constraint>(), Constraint::datatype);
    EXPECT_EQ(SQLiteResult(517).detail<SQLiteResult::BusyExtendedResult>(), SQLiteResult::BusyExtendedResult::snapshot);
    // A detail type of another kind, or an absent detail, reads as nothing.
    EXPECT_FALSE(SQLiteResult(2067).detail<SQLiteResult::BusyExtendedResult>());
    // A primary constraint code has the right kind but no detail, so the typed read is empty too.
    EXPECT_FALSE(SQLiteResult(19).detail<Constraint>());
    // Building from an enumerator gives the full extended code: 516 = 4 + 2 × 256, where 4 is the
    // abort primary code.
    EXPECT_EQ(SQLiteResult(SQLiteResult::AbortExtendedResult::rollback).resultCode(), 516);
    // Compared with SQLite's own constant, so a mismatch between the enumerator's number and the
    // header shows.
    EXPECT_EQ(SQLiteResult(SQLiteResult::ErrorExtendedResult::unable).resultCode(), SQLITE_ERROR_UNABLE);
}

// Codes outside both tables: unknown extended bits are dropped, and numbers that are no SQLite
// result at all fall back to a detail-free error kind.
TEST(SQLiteResult, UnlistedCodes) {
    // An unlisted extended number on a kind with details leaves the detail absent.
    EXPECT_EQ(SQLiteResult(19 | (99 << 8)).description(), "constraint(nil)");
    // With the detail dropped, resultCode() returns only the low byte: 19 | (99 << 8) is 25363,
    // yet 19 comes back, so it reports what the result holds rather than what it was given.
    EXPECT_EQ(SQLiteResult(19 | (99 << 8)).resultCode(), 19);
    // Kinds without details ignore the bits above the primary code.
    EXPECT_EQ(SQLiteResult(21 | (3 << 8)).kind(), Kind::misuse);
    // 21 | (3 << 8) is 789; misuse never takes a detail, so the code reduces to 21.
    EXPECT_EQ(SQLiteResult(21 | (3 << 8)).resultCode(), 21);
    // Codes SQLite never reports read as a plain error.
    for (int code : {29, 99, 102, 255, -1}) {
        // 29 lies just past the last listed primary code, 99 and 102 sit beside row and done, 255
        // is the largest byte value and -1 is negative; none has a listed kind, so each becomes
        // Kind::error without detail. Only kind and detail are checked here, not resultCode().
        SQLiteResult result(code);
        EXPECT_EQ(result.kind(), Kind::error) << code;
        EXPECT_FALSE(result.hasDetail()) << code;
    }
}

// SQLiteError joins its message, the bracketed description of its result and, when present, the
// details after a colon; what() returns the same text. errorDescription() gives the message alone
// and failureReason() the details alone.
TEST(SQLiteError, Description) {
    SQLiteError withDetails("Error committing", SQLiteResult(SQLITE_IOERR), std::string("disk I/O error"));
    EXPECT_EQ(withDetails.description(), "Error committing [ioErr(nil)]: disk I/O error");
    EXPECT_STREQ(withDetails.what(), "Error committing [ioErr(nil)]: disk I/O error");
    EXPECT_EQ(withDetails.errorDescription(), "Error committing");
    EXPECT_EQ(withDetails.failureReason(), "disk I/O error");

    // With std::nullopt for details the colon part is left out and failureReason() is empty; the
    // extended code still shows in the brackets.
    SQLiteError withoutDetails("Error committing", SQLiteResult(SQLITE_IOERR_READ), std::nullopt);
    EXPECT_EQ(withoutDetails.description(),
              "Error committing [ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.read))]");
    EXPECT_FALSE(withoutDetails.failureReason());
}

// The constructor that takes only an int code converts it to a SQLiteResult and fills the details
// from sqlite3_errstr, SQLite's fixed text for that code.
TEST(SQLiteError, FromCodeTakesSQLiteText) {
    SQLiteError error("vantordb_sqlite3_config_uri(1) failed", SQLITE_MISUSE);
    EXPECT_EQ(error.code().kind(), Kind::misuse);
    EXPECT_EQ(error.details(), std::string(sqlite3_errstr(SQLITE_MISUSE)));
    EXPECT_EQ(error.description(), "vantordb_sqlite3_config_uri(1) failed [misuse]: " + *error.details());

    // A plain primary code has no detail even where the connection would report one.
    EXPECT_FALSE(SQLiteError("x", SQLITE_CONSTRAINT).code().hasDetail());
}

// sqlite3_exec returns the primary SQLITE_CONSTRAINT, since the connection was opened without
// turning on extended result codes, yet the error built from the connection carries the unique
// detail and the connection's message naming the column. So takingDescriptionFromDatabase reads
// the connection's last extended code and message; it has to be called before anything else runs
// on db, which would replace them.
TEST(SQLiteError, FromConnectionTakesExtendedCode) {
    sqlite3 *db = nullptr;
    // ASSERT stops the test if the in-memory database or the table cannot be set up, since every
    // check below depends on them.
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (a UNIQUE); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_CONSTRAINT);
    SQLiteError error = SQLiteError::takingDescriptionFromDatabase("Error inserting", db);
    EXPECT_EQ(error.code().detail<SQLiteResult::ConstraintExtendedResult>(),
              SQLiteResult::ConstraintExtendedResult::unique);
    EXPECT_EQ(error.details(), "UNIQUE constraint failed: t.a");
    sqlite3_close(db);
}

// DatabaseError has no result code: its description is the message alone, or the message and
// details joined by ": "; details() and failureReason() are empty without details.
TEST(DatabaseError, Description) {
    DatabaseError plain("Result rows may not be discarded");
    EXPECT_EQ(plain.description(), "Result rows may not be discarded");
    EXPECT_FALSE(plain.details());
    DatabaseError detailed("Result rows may not be discarded", "x");
    EXPECT_EQ(detailed.description(), "Result rows may not be discarded: x");
    EXPECT_STREQ(detailed.what(), "Result rows may not be discarded: x");
    EXPECT_EQ(detailed.errorDescription(), "Result rows may not be discarded");
    EXPECT_EQ(detailed.failureReason(), "x");
}
