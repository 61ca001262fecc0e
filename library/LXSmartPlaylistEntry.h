#pragma once

#include "library/LXDatabaseObject.h"
#include "library/LXRecordDescription.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <string>

// One row of the `smart_playlist_entry` table: one track of an evaluated smart playlist. Nothing reads it from rows.
struct LXSmartPlaylistEntry {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::int64_t trackID = 0;
    std::int64_t smartPlaylistID = 0;

    LXSmartPlaylistEntry(std::int64_t rowid, foundation::UUID uuid, std::int64_t trackID,
                         std::int64_t smartPlaylistID) noexcept
        : rowid(rowid), uuid(uuid), trackID(trackID), smartPlaylistID(smartPlaylistID) {}

    // "LXSmartPlaylistEntry(rowid: 1, uuid: <UUID>)"
    std::string debugDescription() const {
        return LXRecordDescriptionPrefix("LXSmartPlaylistEntry", rowid, uuid) + ")";
    }

    friend bool operator==(const LXSmartPlaylistEntry &a, const LXSmartPlaylistEntry &b) noexcept {
        return a.rowid == b.rowid;
    }
};

template <>
struct std::hash<LXSmartPlaylistEntry> : LXRecordHash<LXSmartPlaylistEntry> {};
