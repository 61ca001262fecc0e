/*
 * Builds playlist records from values or from a database row, and formats them for debugging.
 */
#include "library/LXPlaylist.h"

#include "library/LXRecordDescription.h"

#include <utility>

LXPlaylist::LXPlaylist(std::int64_t rowid, foundation::UUID uuid, std::string title,
                       std::optional<std::string> sortTitle, std::optional<std::int64_t> rating)
    : rowid(rowid), uuid(uuid), title(std::move(title)), sortTitle(std::move(sortTitle)), rating(rating) {}

// Columns are read by position, so SELECT * must keep this column order. A NULL in column 3 or 4
// becomes nullopt.
LXPlaylist::LXPlaylist(const vantordb::Row &row)
    : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)), title(row.value<std::string>(2)),
      sortTitle(row.optionalValue<std::string>(3)), rating(row.optionalValue<std::int64_t>(4)) {}

std::string LXPlaylist::debugDescription() const {
    return LXRecordDescriptionPrefix("LXPlaylist", rowid, uuid) + LXRecordDescriptionField("title", title) + ")";
}
