/*
 * Checks incremental BLOB access through Database::openBLOB and the BLOB handle it returns: ranged
 * reads and writes, refusal on a read-only handle, missing rows and columns, handles whose row
 * changed, counts and offsets beyond 32 bits, and a handle outliving its Database. The fixture
 * keeps the Database in a unique_ptr so one test can destroy it while a handle is alive; hex reads
 * a value back through SQL to check writes.
 */
#include "database/BLOB.h"
#include "database/Database.h"

#include "tests/database/Thrown.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>

using vantordb::BLOB;
using vantordb::Database;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;

namespace {

class BLOBTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = std::make_unique<Database>();
        database->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB)");
        // Row 1 holds the ten bytes 0 to 9 and row 2 two bytes, the sizes the length checks
        // expect.
        database->execute("INSERT INTO t VALUES (1, x'00010203040506070809'), (2, x'AABB')");
    }

    std::string hex(std::int64_t id) {
        const auto statement = database->prepare("SELECT hex(data) FROM t WHERE id = ?1");
        statement->bind(id, 1);
        return statement->front<std::string>();
    }

    std::unique_ptr<Database> database;
};

TEST_F(BLOBTest, ReadsRangesWithinTheValue) {
    // The last argument asks for a read-only handle, as the write test shows.
    const std::shared_ptr<BLOB> blob = database->openBLOB("main", "t", "data", 1, true);
    EXPECT_EQ(blob->length(), 10);
    std::array<std::uint8_t, 4> bytes{};
    // read takes the byte count then the offset: 4 bytes from offset 6 are the last four.
    blob->read(bytes.data(), 4, 6);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{6, 7, 8, 9}));

    // Offset 8 plus 4 bytes ends at 12, past the 10-byte value, so the read is refused.
    const std::optional<SQLiteError> error = thrownBy<SQLiteError>([&] { blob->read(bytes.data(), 4, 8); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error reading 4 bytes from BLOB at offset 8");
    EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::error);
}

TEST_F(BLOBTest, WritesThroughAWritableHandleOnly) {
    std::array<std::uint8_t, 2> bytes{0xFF, 0xEE};
    const std::shared_ptr<BLOB> readOnly = database->openBLOB("main", "t", "data", 1, true);
    const std::optional<SQLiteError> refused = thrownBy<SQLiteError>([&] { readOnly->write(bytes.data(), 2, 0); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code().kind(), SQLiteResult::Kind::readOnly);
    EXPECT_EQ(refused->message(), "Error writing 2 bytes to BLOB at offset 0");

    const std::shared_ptr<BLOB> writable = database->openBLOB("main", "t", "data", 1, false);
    // Two bytes at offset 3 replace the values 03 and 04.
    writable->write(bytes.data(), 2, 3);
    EXPECT_EQ(hex(1), "000102FFEE0506070809");

    // Past the end: refused, and the value keeps its size.
    EXPECT_EQ(thrownBy<SQLiteError>([&] { writable->write(bytes.data(), 2, 9); })->message(),
              "Error writing 2 bytes to BLOB at offset 9");
    // 9 plus 2 ends at 11; a write cannot grow a value, so the length stays 10.
    EXPECT_EQ(writable->length(), 10);
}

TEST_F(BLOBTest, OpeningAMissingRowFails) {
    const std::optional<SQLiteError> error =
        thrownBy<SQLiteError>([&] { database->openBLOB("main", "t", "data", 99, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error opening BLOB for schema \"main\"");
    // A missing column fails at open as well.
    EXPECT_TRUE(thrownBy<SQLiteError>([&] { database->openBLOB("main", "t", "missing", 1, true); }));
}

TEST_F(BLOBTest, ChangedRowExpiresTheHandleUntilReopened) {
    const std::shared_ptr<BLOB> blob = database->openBLOB("main", "t", "data", 1, true);
    std::array<std::uint8_t, 2> bytes{};
    database->execute("UPDATE t SET data = x'0102030405' WHERE id = 1");
    // The UPDATE expired the handle; reopen points it at the row's new 5-byte value.
    blob->reopen(1);
    EXPECT_EQ(blob->length(), 5);
    blob->read(bytes.data(), 2, 3);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{4, 5}));
    // reopen can also move the handle to another row.
    blob->reopen(2);
    EXPECT_EQ(blob->length(), 2);

    const std::optional<SQLiteError> missing = thrownBy<SQLiteError>([&] { blob->reopen(42); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message(), "Error reopening BLOB for row 42");
    EXPECT_TRUE(missing->details().has_value());
}

TEST_F(BLOBTest, FailedAccessToAChangedRowAbortsTheHandle) {
    const std::shared_ptr<BLOB> blob = database->openBLOB("main", "t", "data", 1, true);
    database->execute("DELETE FROM t WHERE id = 1");
    std::array<std::uint8_t, 2> bytes{};
    const std::optional<SQLiteError> expired = thrownBy<SQLiteError>([&] { blob->read(bytes.data(), 2, 0); });
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->code().kind(), SQLiteResult::Kind::abort);
    // SQLite has given up the handle's statement: it cannot be pointed at a row any more.
    const std::optional<SQLiteError> aborted = thrownBy<SQLiteError>([&] { blob->reopen(2); });
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->code().kind(), SQLiteResult::Kind::abort);
}

TEST_F(BLOBTest, LengthsBeyondThirtyTwoBitsAreRefusedNotCut) {
    const std::shared_ptr<BLOB> blob = database->openBLOB("main", "t", "data", 1, true);
    std::array<std::uint8_t, 4> bytes{};
    // 2^32 + 4 would read 4 bytes if it were cut to 32 bits.
    const std::int64_t wrapping = (std::int64_t{1} << 32) + 4;
    // SQLite's read and write take int counts and offsets, so the handle has to refuse this value
    // with tooBig; 2^32 + 4 is 4294967300, the number in the message.
    const std::optional<SQLiteError> error = thrownBy<SQLiteError>([&] { blob->read(bytes.data(), wrapping, 0); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::tooBig);
    EXPECT_EQ(error->message(), "Error reading 4294967300 bytes from BLOB at offset 0");
    // The same check holds for the offset of a write.
    EXPECT_EQ(thrownBy<SQLiteError>([&] { blob->write(bytes.data(), 1, wrapping); })->code().kind(),
              SQLiteResult::Kind::tooBig);
}

TEST_F(BLOBTest, HandleKeepsTheConnectionOpen) {
    const std::shared_ptr<BLOB> blob = database->openBLOB("main", "t", "data", 2, false);
    // Destroys the test's Database while the handle is still held.
    database.reset();
    std::array<std::uint8_t, 2> bytes{};
    blob->read(bytes.data(), 2, 0);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{0xAA, 0xBB}));
    EXPECT_NE(blob->connection(), nullptr);
    // Destroying the handle closes it and then the connection (LeakSanitizer checks that nothing stays).
}

} // namespace
