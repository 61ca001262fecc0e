#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace bench_support {

// The reference side of the library benchmarks: any result but OK, DONE or ROW throws with SQLite's message.
inline void check(sqlite3 *db, int result, const char *what) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(result)));
    }
}

inline void exec(sqlite3 *db, const std::string &sql) {
    check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
}

} // namespace bench_support
