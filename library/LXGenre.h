#pragma once

#include "library/LXDatabaseObject.h"

#include "database/Row.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

// One row of the `genre` table.
struct LXGenre {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::string name;
    std::optional<std::string> sortName;
    std::optional<std::int64_t> rating;

    LXGenre(std::int64_t rowid, foundation::UUID uuid, std::string name, std::optional<std::string> sortName,
            std::optional<std::int64_t> rating);
    // From a row of "SELECT * FROM genre"; throws the first column's read error.
    explicit LXGenre(const vantordb::Row &row);

    // "LXGenre(rowid: 1, uuid: <UUID>, name: \"<name>\")"
    std::string debugDescription() const;

    friend bool operator==(const LXGenre &a, const LXGenre &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXGenre> : LXRecordHash<LXGenre> {};
