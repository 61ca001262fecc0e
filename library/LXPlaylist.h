#pragma once

#include "library/LXDatabaseObject.h"

#include "database/Row.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

// One row of the `playlist` table.
struct LXPlaylist {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::string title;
    std::optional<std::string> sortTitle;
    std::optional<std::int64_t> rating;

    LXPlaylist(std::int64_t rowid, foundation::UUID uuid, std::string title, std::optional<std::string> sortTitle,
               std::optional<std::int64_t> rating);
    // From a row of "SELECT * FROM playlist"; throws the first column's read error.
    explicit LXPlaylist(const vantordb::Row &row);

    // "LXPlaylist(rowid: 1, uuid: <UUID>, title: \"<title>\")"
    std::string debugDescription() const;

    friend bool operator==(const LXPlaylist &a, const LXPlaylist &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXPlaylist> : LXRecordHash<LXPlaylist> {};
