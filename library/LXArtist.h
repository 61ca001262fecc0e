#pragma once

#include "library/LXDatabaseObject.h"

#include "database/Row.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

// One row of the `artist` table.
struct LXArtist {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::string name;
    std::optional<std::string> sortName;
    std::optional<foundation::UUID> musicBrainzID;
    std::optional<std::int64_t> rating;

    LXArtist(std::int64_t rowid, foundation::UUID uuid, std::string name, std::optional<std::string> sortName,
             std::optional<foundation::UUID> musicBrainzID, std::optional<std::int64_t> rating);
    // From a row of "SELECT * FROM artist"; throws the first column's read error.
    explicit LXArtist(const vantordb::Row &row);

    // "LXArtist(rowid: 1, uuid: <UUID>, name: \"<name>\")"
    std::string debugDescription() const;

    friend bool operator==(const LXArtist &a, const LXArtist &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXArtist> : LXRecordHash<LXArtist> {};
