#pragma once

#include "database/SQLiteShims.h"
#include "database/VantorDB.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace bench_support {

// Starts SQLite as the application does, once per benchmark process, before the first connection of
// the run: SQLite accepts its configuration only before it is initialised, so a second start-up fails.
inline void initializeSQLite() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (vantordb_sqlite3_config_uri(1) != 0) {
            std::fprintf(stderr, "vantordb_sqlite3_config_uri(1) failed\n");
            std::abort();
        }
        vantordb::VantorDB::initialize();
    });
}

} // namespace bench_support
