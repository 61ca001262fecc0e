#pragma once

#include "library/LXDatabaseObject.h"

#include "database/Row.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

// One row of the `composer` table.
struct LXComposer {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::string name;
    std::optional<std::string> sortName;
    std::optional<foundation::UUID> musicBrainzID;
    std::optional<std::int64_t> rating;

    LXComposer(std::int64_t rowid, foundation::UUID uuid, std::string name, std::optional<std::string> sortName,
               std::optional<foundation::UUID> musicBrainzID, std::optional<std::int64_t> rating);
    // From a row of "SELECT * FROM composer"; throws the first column's read error.
    explicit LXComposer(const vantordb::Row &row);

    // "LXComposer(rowid: 1, uuid: <UUID>, name: \"<name>\")"
    std::string debugDescription() const;

    friend bool operator==(const LXComposer &a, const LXComposer &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXComposer> : LXRecordHash<LXComposer> {};
