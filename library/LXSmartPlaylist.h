#pragma once

#include "library/LXDatabaseObject.h"
#include "library/LXSmartPlaylistSelectionCriteria.h"

#include "database/Database.h"
#include "database/Row.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

struct LXSQLiteExpression;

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

    // Recomputes the entries of the smart playlist of the row id inside a savepoint, replacing the previous
    // ones; with onlyIfNeeded, only when its needs_update is set. Nothing happens when there is no such row.
    // Throws the errors of the database, of the predicate's archive and of its translation, and
    // std::runtime_error for a selection criterion without a maximum; a failure leaves the previous
    // entries in place. A stored random seed shorter than 32 bytes or all zero is replaced by a fresh one.
    static void updateEntries(std::int64_t smartPlaylist, bool onlyIfNeeded, vantordb::Database &db);

    // The body of updateEntries inside its savepoint: replaces the entries of the smart playlist `record`
    // (row id `smartPlaylist`) by the tracks that match the condition, chosen and ordered by its criterion,
    // then brings its random_seed and needs_update up to date. Throws the first error.
    static vantordb::Database::SavepointCompletion evaluate(vantordb::Database &db, const LXSmartPlaylist &record,
                                                            std::int64_t smartPlaylist,
                                                            const std::optional<LXSQLiteExpression> &condition);

    // "LXSmartPlaylist(rowid: 1, uuid: <UUID>, title: \"<title>\")"
    std::string debugDescription() const;

    friend bool operator==(const LXSmartPlaylist &a, const LXSmartPlaylist &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXSmartPlaylist> : LXRecordHash<LXSmartPlaylist> {};
