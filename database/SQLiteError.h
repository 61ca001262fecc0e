#pragma once

#include "database/SQLiteResult.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vantordb {

// Thrown when an SQLite call failed: what the layer was doing, SQLite's result and SQLite's text.
class SQLiteError : public std::exception {
public:
    SQLiteError(std::string message, SQLiteResult code, std::optional<std::string> details);

    // For calls that return a code without a connection to ask: details are sqlite3_errstr of the code.
    SQLiteError(std::string message, std::int32_t code);

    // The connection's extended result code and its error message.
    static SQLiteError takingDescriptionFromDatabase(std::string message, sqlite3 *db);
    static SQLiteError takingDescriptionFromStatement(std::string message, sqlite3_stmt *stmt);

    const std::string &message() const noexcept { return message_; }
    const SQLiteResult &code() const noexcept { return code_; }
    const std::optional<std::string> &details() const noexcept { return details_; }

    // message [code]: details
    const std::string &description() const noexcept { return description_; }
    const std::string &errorDescription() const noexcept { return message_; }
    const std::optional<std::string> &failureReason() const noexcept { return details_; }

    const char *what() const noexcept override { return description_.c_str(); }

private:
    std::string message_;
    SQLiteResult code_;
    std::optional<std::string> details_;
    std::string description_;
};

} // namespace vantordb
