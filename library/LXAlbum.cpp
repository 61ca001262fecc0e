/*
 * Builds album records either from values or from a row of the album table, and formats a record
 * for debugging output.
 */
#include "library/LXAlbum.h"

#include "library/LXRecordDescription.h"

#include <utility>

LXAlbum::LXAlbum(std::int64_t rowid, foundation::UUID uuid, std::string title, std::optional<std::string> sortTitle,
                 std::optional<foundation::UUID> musicBrainzID, std::optional<std::int64_t> rating,
                 std::int64_t artistID, std::optional<std::string> artistName,
                 std::optional<std::string> artistSortName)
    : rowid(rowid), uuid(uuid), title(std::move(title)), sortTitle(std::move(sortTitle)), musicBrainzID(musicBrainzID),
      rating(rating), artistID(artistID), artistName(std::move(artistName)), artistSortName(std::move(artistSortName)) {
}

// Columns are read by position, 0 through 8 in field order, so the query's columns must follow
// that order; the five nullable columns use optionalValue, so a NULL there becomes an empty
// optional.
LXAlbum::LXAlbum(const vantordb::Row &row)
    : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)), title(row.value<std::string>(2)),
      sortTitle(row.optionalValue<std::string>(3)), musicBrainzID(row.optionalValue<foundation::UUID>(4)),
      rating(row.optionalValue<std::int64_t>(5)), artistID(row.value<std::int64_t>(6)),
      artistName(row.optionalValue<std::string>(7)), artistSortName(row.optionalValue<std::string>(8)) {}

std::string LXAlbum::debugDescription() const {
    // Only the title and the artist name are added after the prefix's rowid and uuid; the sort
    // names, rating and MusicBrainz id are left out.
    return LXRecordDescriptionPrefix("LXAlbum", rowid, uuid) + LXRecordDescriptionField("title", title) +
           LXRecordDescriptionField("artist_name", artistName) + ")";
}
