/*
 * Builds SQLiteError values and precomputes their description as "message [code]: details". For
 * example, message "Error X", kind busy without detail and details "d" give "Error X [busy(nil)]:
 * d". The factories read the code and text from a connection; the statement form first resolves
 * the statement's connection.
 */
#include "database/SQLiteError.h"

#include <sqlite3.h>

#include <utility>

namespace vantordb {

SQLiteError::SQLiteError(std::string message, SQLiteResult code, std::optional<std::string> details)
    : message_(std::move(message)), code_(code), details_(std::move(details)) {
    description_ = message_ + " [" + code_.description() + "]";
    if (details_) {
        description_ += ": " + *details_;
    }
}

SQLiteError::SQLiteError(std::string message, std::int32_t code)
    : SQLiteError(std::move(message), SQLiteResult(code), std::string(sqlite3_errstr(code))) {}

SQLiteError SQLiteError::takingDescriptionFromDatabase(std::string message, sqlite3 *db) {
    // The extended code is read so that SQLiteResult can recover a detail, not just the primary
    // kind.
    return SQLiteError(std::move(message), SQLiteResult(sqlite3_extended_errcode(db)), std::string(sqlite3_errmsg(db)));
}

SQLiteError SQLiteError::takingDescriptionFromStatement(std::string message, sqlite3_stmt *stmt) {
    return takingDescriptionFromDatabase(std::move(message), sqlite3_db_handle(stmt));
}

} // namespace vantordb
