#include "database/VantorDB.h"
#include "database/SQLiteShims.h"
#include "platform/dispatch/DispatchSource.h"
#include "tests/support/IsolatedUserFolders.h"

#include <gtest/gtest.h>

#include <cstdio>

// Starts SQLite the way the application does, before any test can open a connection.
int main(int argc, char **argv) {
    const test_support::IsolatedUserFolders userFolders;
    // Caches empty on memory pressure: a stall caused by the other work on the machine must not empty
    // them under a test's checks. Tests deliver the events they need themselves.
    dispatch::DispatchSource::ignoreSystemMemoryPressure();
    ::testing::InitGoogleTest(&argc, argv);
    if (int result = vantordb_sqlite3_config_uri(1); result != 0) {
        std::fprintf(stderr, "vantordb_sqlite3_config_uri(1) failed: %d\n", result);
        return 1;
    }
    try {
        vantordb::VantorDB::initialize();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Error initializing SQLite: %s\n", error.what());
        return 1;
    }
    return RUN_ALL_TESTS();
}
