#pragma once

#include "library/LXDatabaseObject.h"
#include "library/LXRecordDescription.h"

#include "database/Row.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <string>

// One row of the `playlist_entry` table: one track's place in a playlist.
struct LXPlaylistEntry {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::int64_t position = 0;
    std::int64_t trackID = 0;
    std::int64_t playlistID = 0;

    LXPlaylistEntry(std::int64_t rowid, foundation::UUID uuid, std::int64_t position, std::int64_t trackID,
                    std::int64_t playlistID) noexcept
        : rowid(rowid), uuid(uuid), position(position), trackID(trackID), playlistID(playlistID) {}
    // From a row of "SELECT * FROM playlist_entry"; throws the first column's read error.
    explicit LXPlaylistEntry(const vantordb::Row &row)
        : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)), position(row.value<std::int64_t>(2)),
          trackID(row.value<std::int64_t>(3)), playlistID(row.value<std::int64_t>(4)) {}

    // "LXPlaylistEntry(rowid: 1, uuid: <UUID>)"
    std::string debugDescription() const { return LXRecordDescriptionPrefix("LXPlaylistEntry", rowid, uuid) + ")"; }

    friend bool operator==(const LXPlaylistEntry &a, const LXPlaylistEntry &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXPlaylistEntry> : LXRecordHash<LXPlaylistEntry> {};
