#pragma once

#include "library/LXDatabaseObject.h"

#include "database/Row.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <string>

// One row of the `image` table: one distinct picture, identified by the XXH64 hash of its bytes.
struct LXImage {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    // The stored signed column read back with the same 64 bits.
    std::uint64_t hash = 0;
    foundation::Data imageData;
    // A PNG; empty for an image of which none could be made (the column holds the empty blob, never NULL).
    foundation::Data thumbnailData;

    LXImage(std::int64_t rowid, foundation::UUID uuid, std::uint64_t hash, foundation::Data imageData,
            foundation::Data thumbnailData);
    // From a row of "SELECT * FROM image"; throws the first column's read error.
    explicit LXImage(const vantordb::Row &row);

    // "LXImage(rowid: 1, uuid: <UUID>)"
    std::string debugDescription() const;

    friend bool operator==(const LXImage &a, const LXImage &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXImage> : LXRecordHash<LXImage> {};
