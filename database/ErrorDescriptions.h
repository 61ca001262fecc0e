#pragma once

#include <exception>
#include <string>

namespace vantordb {

// The texts of an error caught from user code (SQL functions, tokenizers, virtual tables), for SQLite's error
// messages and the log. Neither throws for the error it describes; both may throw std::bad_alloc.

// The full description: SQLiteError's and DatabaseError's description(), another exception's what().
std::string errorDescription(const std::exception_ptr &error);

// The localized description: SQLiteError's and DatabaseError's message alone, another exception's what().
std::string localizedErrorDescription(const std::exception_ptr &error);

} // namespace vantordb
