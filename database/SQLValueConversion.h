#pragma once

#include "database/DatabaseValue.h"

#include <sqlite3.h>

#include <vector>

namespace vantordb {

// The conversions between SQLite's values and DatabaseValue shared by SQL functions and virtual tables.

// The arguments of a function call or of a virtual-table filter, in order. Text is read up to its first NUL
// with invalid UTF-8 repaired, a blob is copied (a zero-length one is an empty blob), and an unknown type
// code is logged and read as null. Throws std::bad_alloc when SQLite cannot produce a value's text or bytes.
std::vector<DatabaseValue> databaseValues(int count, sqlite3_value **values);

// Sets the result of a function call or of a virtual-table column; SQLite copies text and bytes. Text ends
// at its first NUL. A blob longer than SQLite's length limit makes the call fail with SQLITE_TOOBIG.
void setResult(sqlite3_context *context, const DatabaseValue &value) noexcept;

// Called from a catch block: reports the error being handled as the call's error, with the error's
// description as message (out of memory as SQLite's own out-of-memory error).
void setResultError(sqlite3_context *context) noexcept;

} // namespace vantordb
