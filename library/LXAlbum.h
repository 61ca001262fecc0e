#pragma once

#include "library/LXDatabaseObject.h"

#include "database/Row.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

// One row of the `album` table: a title owned by its album artist.
struct LXAlbum {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::string title;
    std::optional<std::string> sortTitle;
    std::optional<foundation::UUID> musicBrainzID;
    std::optional<std::int64_t> rating;
    std::int64_t artistID = 0;
    std::optional<std::string> artistName;
    std::optional<std::string> artistSortName;

    LXAlbum(std::int64_t rowid, foundation::UUID uuid, std::string title, std::optional<std::string> sortTitle,
            std::optional<foundation::UUID> musicBrainzID, std::optional<std::int64_t> rating, std::int64_t artistID,
            std::optional<std::string> artistName, std::optional<std::string> artistSortName);
    // From a row of "SELECT * FROM album"; throws the first column's read error.
    explicit LXAlbum(const vantordb::Row &row);

    // "LXAlbum(rowid: 1, uuid: <UUID>, title: \"<title>\", artist_name: \"<name or NULL>\")"
    std::string debugDescription() const;

    friend bool operator==(const LXAlbum &a, const LXAlbum &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXAlbum> : LXRecordHash<LXAlbum> {};
