/*
 * Runs SQLite's initialization and then registers each extension's automatic entry point in table
 * order, throwing an SQLiteError with the step's message and code at the first result that is not
 * SQLITE_OK, so later steps never run.
 */
#include "database/VantorDB.h"

#include "database/SQLiteError.h"
#include "database/SQLiteShims.h"

namespace vantordb {

void VantorDB::initialize() {
    struct Step {
        int (*run)();
        const char *message;
    };
    // Each step is a no-argument call that answers an SQLite result code, paired with the message
    // it fails with.
    static constexpr Step steps[] = {
        {sqlite3_initialize, "Error initializing sqlite3"},
        {vantordb_sqlite3_auto_extension_decimal, "Error initializing decimal extension"},
        {vantordb_sqlite3_auto_extension_ieee754, "Error initializing ieee754 extension"},
        {vantordb_sqlite3_auto_extension_series, "Error initializing series extension"},
        {vantordb_sqlite3_auto_extension_sha3, "Error initializing sha3 extension"},
        {vantordb_sqlite3_auto_extension_uuid, "Error initializing uuid extension"},
    };
    for (const Step &step : steps) {
        if (int result = step.run(); result != SQLITE_OK) {
            throw SQLiteError(step.message, result);
        }
    }
}

} // namespace vantordb
