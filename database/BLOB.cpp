/*
 * Wraps SQLite's incremental BLOB access. open() asks SQLite for a handle on one row's column and
 * pairs it with a shared owner of the connection, so the connection stays open for as long as the
 * handle does. read() and write() first check that the length and offset fit the int that SQLite
 * takes, then turn any non-OK answer into SQLiteError. reopen() moves the same handle to another
 * row of the same column.
 */
#include "database/BLOB.h"

#include "database/Connection.h"
#include "database/Database.h"
#include "database/SQLiteError.h"

#include <climits>

namespace vantordb {

namespace {

// sqlite3_blob_read and sqlite3_blob_write take int, so a 64-bit length or offset is checked
// against int's range first; with the usual 32-bit int, 3,000,000,000 is above INT_MAX
// (2,147,483,647) and fails.
bool fitsInt(std::int64_t value) noexcept {
    return value >= INT_MIN && value <= INT_MAX;
}

} // namespace

std::shared_ptr<BLOB> BLOB::open(std::shared_ptr<Connection> connection, const std::string &schema,
                                 const std::string &table, const std::string &column, std::int64_t row, bool readOny) {
    // A read-only request passes 0 as the flags argument and any other request passes 1, which
    // SQLite takes as opening for writing.
    sqlite3_blob *blob = nullptr;
    // SQLite leaves no handle behind when it fails.
    const int result = sqlite3_blob_open(connection->handle(), schema.c_str(), table.c_str(), column.c_str(), row,
                                         readOny ? 0 : 1, &blob);
    if (result != SQLITE_OK) {
        throw SQLiteError("Error opening BLOB for schema \"" + schema + "\"", result);
    }
    // Passkey is private, so only open() can call the public constructor that make_shared needs.
    return std::make_shared<BLOB>(Passkey(), std::move(connection), blob);
}

BLOB::BLOB(Passkey, std::shared_ptr<Connection> connection, sqlite3_blob *blob) noexcept
    : connection_(std::move(connection)), blob_(blob) {}

// The handle closes before the connection it belongs to may go.
BLOB::~BLOB() {
    sqlite3_blob_close(blob_);
}

std::int64_t BLOB::length() const noexcept {
    return sqlite3_blob_bytes(blob_);
}

void BLOB::read(void *buffer, std::int64_t length, std::int64_t offset) {
    const auto message = [&] {
        return "Error reading " + std::to_string(length) + " bytes from BLOB at offset " + std::to_string(offset);
    };
    // Both checks run before SQLite sees the values, so the int casts below never lose bits.
    if (!fitsInt(length) || !fitsInt(offset)) {
        throw SQLiteError(message(), SQLITE_TOOBIG);
    }
    if (const int result = sqlite3_blob_read(blob_, buffer, static_cast<int>(length), static_cast<int>(offset));
        result != SQLITE_OK) {
        throw SQLiteError(message(), result);
    }
}

void BLOB::write(const void *buffer, std::int64_t length, std::int64_t offset) {
    const auto message = [&] {
        return "Error writing " + std::to_string(length) + " bytes to BLOB at offset " + std::to_string(offset);
    };
    if (!fitsInt(length) || !fitsInt(offset)) {
        throw SQLiteError(message(), SQLITE_TOOBIG);
    }
    if (const int result = sqlite3_blob_write(blob_, buffer, static_cast<int>(length), static_cast<int>(offset));
        result != SQLITE_OK) {
        throw SQLiteError(message(), result);
    }
}

void BLOB::reopen(std::int64_t rowid) {
    if (sqlite3_blob_reopen(blob_, rowid) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error reopening BLOB for row " + std::to_string(rowid),
                                                         connection_->handle());
    }
}

std::shared_ptr<BLOB> Database::openBLOB(const std::string &schema, const std::string &table, const std::string &column,
                                         std::int64_t row, bool readOny) {
    return BLOB::open(connection(), schema, table, column, row, readOny);
}

} // namespace vantordb
