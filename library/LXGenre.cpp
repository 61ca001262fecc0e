/*
 * Builds genre records from given values or from a database row, and formats a short debug text
 * naming the genre.
 */
#include "library/LXGenre.h"

#include "library/LXRecordDescription.h"

#include <utility>

LXGenre::LXGenre(std::int64_t rowid, foundation::UUID uuid, std::string name, std::optional<std::string> sortName,
                 std::optional<std::int64_t> rating)
    : rowid(rowid), uuid(uuid), name(std::move(name)), sortName(std::move(sortName)), rating(rating) {}

// Columns are read by position, 0 to 4, so the row must hold the genre columns in table order;
// only sortName and rating may be NULL.
LXGenre::LXGenre(const vantordb::Row &row)
    : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)), name(row.value<std::string>(2)),
      sortName(row.optionalValue<std::string>(3)), rating(row.optionalValue<std::int64_t>(4)) {}

std::string LXGenre::debugDescription() const {
    return LXRecordDescriptionPrefix("LXGenre", rowid, uuid) + LXRecordDescriptionField("name", name) + ")";
}
