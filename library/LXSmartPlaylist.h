#pragma once

#include "library/LXDatabaseObject.h"
#include "library/LXSmartPlaylistSelectionCriteria.h"

#include "database/Row.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantordb {
class Database;
}

// One row of the `smart_playlist` table: a rule (an archived predicate, a limit with its selection
// criterion, or both) whose tracks are computed.
struct LXSmartPlaylist {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::string title;
    std::optional<std::string> sortTitle;
    std::optional<std::int64_t> rating;
    // A keyed archive of one predicate object, kept as bytes here.
    std::optional<foundation::Data> predicate;
    std::optional<std::int64_t> maximumResults;
    std::optional<LXSmartPlaylistSelectionCriteria> selectionCriterion;
    std::optional<bool> automaticallyUpdates;
    bool needsUpdate = false;
    // The 32-byte state of the random criterion's generator.
    std::optional<foundation::Data> randomSeed;

    LXSmartPlaylist(std::int64_t rowid, foundation::UUID uuid, std::string title, std::optional<std::string> sortTitle,
                    std::optional<std::int64_t> rating, std::optional<foundation::Data> predicate,
                    std::optional<std::int64_t> maximumResults,
                    std::optional<LXSmartPlaylistSelectionCriteria> selectionCriterion,
                    std::optional<bool> automaticallyUpdates, bool needsUpdate,
                    std::optional<foundation::Data> randomSeed);
    // From a row of "SELECT * FROM smart_playlist"; throws the first column's read error. A stored
    // criterion outside 1 to 13 reads as none.
    explicit LXSmartPlaylist(const vantordb::Row &row);

    // The smart playlist of the row id, or nothing when there is no such row; throws the database's errors.
    static std::optional<LXSmartPlaylist> fetch(std::int64_t rowid, vantordb::Database &db);

    // "LXSmartPlaylist(rowid: 1, uuid: <UUID>, title: \"<title>\")"
    std::string debugDescription() const;

    friend bool operator==(const LXSmartPlaylist &a, const LXSmartPlaylist &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXSmartPlaylist> : LXRecordHash<LXSmartPlaylist> {};
