#pragma once

#include "library/LXDatabaseObject.h"
#include "library/LXRecordDescription.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <string>

// One row of the `artwork` table: an image shown for a track. Nothing reads it from rows.
struct LXArtwork {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::int64_t trackID = 0;
    std::int64_t imageID = 0;

    LXArtwork(std::int64_t rowid, foundation::UUID uuid, std::int64_t trackID, std::int64_t imageID) noexcept
        : rowid(rowid), uuid(uuid), trackID(trackID), imageID(imageID) {}

    // "LXArtwork(rowid: 1, uuid: <UUID>)"
    std::string debugDescription() const { return LXRecordDescriptionPrefix("LXArtwork", rowid, uuid) + ")"; }

    friend bool operator==(const LXArtwork &a, const LXArtwork &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXArtwork> : LXRecordHash<LXArtwork> {};
