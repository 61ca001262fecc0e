#pragma once

#include "library/LXDatabaseObject.h"
#include "library/LXRecordDescription.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <string>

// One row of the `skip_count` table: one skip of a track. Nothing reads it from rows.
struct LXSkipCount {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    foundation::Date date;
    std::int64_t trackID = 0;

    LXSkipCount(std::int64_t rowid, foundation::UUID uuid, foundation::Date date, std::int64_t trackID) noexcept
        : rowid(rowid), uuid(uuid), date(date), trackID(trackID) {}

    // "LXSkipCount(rowid: 1, uuid: <UUID>)"
    std::string debugDescription() const { return LXRecordDescriptionPrefix("LXSkipCount", rowid, uuid) + ")"; }

    friend bool operator==(const LXSkipCount &a, const LXSkipCount &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXSkipCount> : LXRecordHash<LXSkipCount> {};
