#pragma once

#include "library/LXDatabaseObject.h"
#include "library/LXRecordDescription.h"

#include "database/Row.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <string>

namespace vantordb {
class Database;
}

// One row of the `play_count` table: one completed play of a track. The table's triggers keep the
// track's first_played, last_played and play_count equal to what its rows say.
struct LXPlayCount {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    foundation::Date date;
    std::int64_t trackID = 0;

    LXPlayCount(std::int64_t rowid, foundation::UUID uuid, foundation::Date date, std::int64_t trackID) noexcept
        : rowid(rowid), uuid(uuid), date(date), trackID(trackID) {}
    // From a row of "SELECT * FROM play_count"; throws the first column's read error.
    explicit LXPlayCount(const vantordb::Row &row)
        : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)), date(row.value<foundation::Date>(2)),
          trackID(row.value<std::int64_t>(3)) {}

    // The table, its two indexes and its three triggers, each when missing. Throws the first error and
    // runs nothing after it.
    static void createTable(vantordb::Database &db);

    // "LXPlayCount(rowid: 1, uuid: <UUID>)"
    std::string debugDescription() const { return LXRecordDescriptionPrefix("LXPlayCount", rowid, uuid) + ")"; }

    friend bool operator==(const LXPlayCount &a, const LXPlayCount &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXPlayCount> : LXRecordHash<LXPlayCount> {};
