/*
 * Translates the option set into SQLite's function-flag bits at registration, adding one SQLite
 * constant for each member present; an empty set yields 0.
 */
#include "database/SQLFunctionFlags.h"

#include <sqlite3.h>

namespace vantordb {

int SQLFunctionFlags::sqliteFlags() const noexcept {
    int flags = 0;
    if (contains(deterministic))
        flags |= SQLITE_DETERMINISTIC;
    if (contains(directOnly))
        flags |= SQLITE_DIRECTONLY;
    if (contains(subtype))
        flags |= SQLITE_SUBTYPE;
    if (contains(innocuous))
        flags |= SQLITE_INNOCUOUS;
    if (contains(resultSubtype))
        flags |= SQLITE_RESULT_SUBTYPE;
    return flags;
}

} // namespace vantordb
