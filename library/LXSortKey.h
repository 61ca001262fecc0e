#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

// Byte strings whose order, compared with memcmp and then by length, is the order in which SQLite's ORDER BY
// puts the values they were made from: NULL, then numbers (integers and reals compared exactly, as SQLite
// compares them), then texts (BINARY collation: bytewise, a prefix first), then BLOBs (bytewise). Each term
// appended is self-delimiting, so the keys of several terms concatenate into the key of the whole order.
// Sorting rows by such keys gives exactly the order of the ORDER BY they were made from, which lets a list
// be sorted with one memcmp per comparison instead of SQLite's record-by-record comparisons.
namespace LXSortKey {

// Appends the column of the statement's current row. A descending term reverses every value but NULL; a
// NULL goes last where nullsLast says so, otherwise where SQLite puts it (first ascending, last descending).
void appendColumn(std::string &key, sqlite3_stmt *statement, int column, bool descending, bool nullsLast);

} // namespace LXSortKey
