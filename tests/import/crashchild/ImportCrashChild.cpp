// Imports a folder into a library file, as the application does, for the crash tests: they kill it with
// SIGKILL while it writes. Arguments: the library file, the folder. Prints "opened" once the library is
// open, and exits 0 once every write has completed.

#include "import/LXImporter.h"

#include "library/LXCollection.h"

#include "database/SQLiteShims.h"
#include "database/VantorDB.h"

#include "platform/foundation/URL.h"

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY FOLDER\n", argv[0]);
        return 2;
    }
    try {
        if (vantordb_sqlite3_config_uri(1) != 0) {
            return 1;
        }
        vantordb::VantorDB::initialize();
        LXImporter::install();
        const auto collection = std::make_shared<LXCollection>();
        collection->open(foundation::URL::fileURL(argv[1]));
        // From here on the file is in WAL mode, where a reader does not stand in the writer's way.
        std::printf("opened\n");
        std::fflush(stdout);
        collection->importer()->importURLs({foundation::URL::fileURL(argv[2], true)}, true, false);
        collection->importer()->dispatchGroup()->wait();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Error importing: %s\n", error.what());
        return 1;
    }
    return 0;
}
