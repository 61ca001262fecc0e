/*
 * Makes smart-playlist records, either from explicit values or from a row of "SELECT * FROM
 * smart_playlist" read column by column, looks one up by row id, and describes one for debugging.
 * The row constructor reads the columns in the table's declared order, and fetch relies on it to
 * build each matching row.
 */
#include "library/LXSmartPlaylist.h"

#include "library/LXRecordDescription.h"

#include "database/Database.h"
#include "database/Statement.h"

#include <utility>

LXSmartPlaylist::LXSmartPlaylist(std::int64_t rowid, foundation::UUID uuid, std::string title,
                                 std::optional<std::string> sortTitle, std::optional<std::int64_t> rating,
                                 std::optional<foundation::Data> predicate, std::optional<std::int64_t> maximumResults,
                                 std::optional<LXSmartPlaylistSelectionCriteria> selectionCriterion,
                                 std::optional<bool> automaticallyUpdates, bool needsUpdate,
                                 std::optional<foundation::Data> randomSeed)
    : rowid(rowid), uuid(uuid), title(std::move(title)), sortTitle(std::move(sortTitle)), rating(rating),
      predicate(std::move(predicate)), maximumResults(maximumResults), selectionCriterion(selectionCriterion),
      automaticallyUpdates(automaticallyUpdates), needsUpdate(needsUpdate), randomSeed(std::move(randomSeed)) {}

// Columns are read by position (0 is rowid, 10 is random_seed), so adding or reordering columns in
// smart_playlist shifts every index below.
LXSmartPlaylist::LXSmartPlaylist(const vantordb::Row &row)
    : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)), title(row.value<std::string>(2)),
      sortTitle(row.optionalValue<std::string>(3)), rating(row.optionalValue<std::int64_t>(4)),
      predicate(row.optionalValue<foundation::Data>(5)), maximumResults(row.optionalValue<std::int64_t>(6)) {
    // A NULL criterion column leaves selectionCriterion empty; a stored integer goes through the
    // raw-value conversion rather than a plain cast.
    if (const std::optional<std::int64_t> rawValue = row.optionalValue<std::int64_t>(7)) {
        selectionCriterion = LXSmartPlaylistSelectionCriteriaFromRawValue(*rawValue);
    }
    automaticallyUpdates = row.optionalValue<bool>(8);
    needsUpdate = row.value<bool>(9);
    randomSeed = row.optionalValue<foundation::Data>(10);
}

std::optional<LXSmartPlaylist> LXSmartPlaylist::fetch(std::int64_t rowid, vantordb::Database &db) {
    // The statement is prepared on each call and binds the row id to ?1.
    const std::shared_ptr<vantordb::Statement> statement = db.prepare("SELECT * FROM smart_playlist WHERE rowid = ?1;");
    statement->bind(rowid, 1);
    std::optional<LXSmartPlaylist> smartPlaylist;
    // The callback runs once per matching row, and rowid matches at most one, so the optional
    // stays empty when there is no such smart playlist.
    statement->results([&](const vantordb::Row &row) { smartPlaylist.emplace(row); });
    return smartPlaylist;
}

std::string LXSmartPlaylist::debugDescription() const {
    return LXRecordDescriptionPrefix("LXSmartPlaylist", rowid, uuid) + LXRecordDescriptionField("title", title) + ")";
}
