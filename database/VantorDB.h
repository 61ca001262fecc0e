#pragma once

namespace vantordb {

// Start-up of the database layer.
class VantorDB {
public:
    // Initializes SQLite and registers the decimal, ieee754, series, sha3 and uuid extensions as automatic
    // extensions, so that every connection opened afterwards has their functions. Call once per process, after
    // vantordb_sqlite3_config_uri and before any connection is opened; calling it again does no harm.
    // Throws SQLiteError naming the first step that failed.
    static void initialize();
};

} // namespace vantordb
