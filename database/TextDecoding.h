#pragma once

#include "platform/foundation/Data.h"

#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace vantordb {

// The column's text as UTF-8 up to its first NUL byte, each invalid UTF-8 sequence replaced by U+FFFD.
std::string columnText(sqlite3_stmt *stmt, int column);

// The column's bytes (a TEXT value gives its UTF-8 bytes); a zero-length value asks SQLite for no bytes.
foundation::Data columnBytes(sqlite3_stmt *stmt, int column);

} // namespace vantordb
