/*
 * Builds artist records from explicit values or a database row, and formats a short debug text.
 * The row constructor reads columns by position.
 */
#include "library/LXArtist.h"

#include "library/LXRecordDescription.h"

#include <utility>

LXArtist::LXArtist(std::int64_t rowid, foundation::UUID uuid, std::string name, std::optional<std::string> sortName,
                   std::optional<foundation::UUID> musicBrainzID, std::optional<std::int64_t> rating)
    : rowid(rowid), uuid(uuid), name(std::move(name)), sortName(std::move(sortName)), musicBrainzID(musicBrainzID),
      rating(rating) {}

// Columns 0 to 5 must be rowid, uuid, name, sort name, MusicBrainz id and rating, in that order.
LXArtist::LXArtist(const vantordb::Row &row)
    : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)), name(row.value<std::string>(2)),
      sortName(row.optionalValue<std::string>(3)), musicBrainzID(row.optionalValue<foundation::UUID>(4)),
      rating(row.optionalValue<std::int64_t>(5)) {}

std::string LXArtist::debugDescription() const {
    // Only the name is added after the shared prefix; other fields are left out.
    return LXRecordDescriptionPrefix("LXArtist", rowid, uuid) + LXRecordDescriptionField("name", name) + ")";
}
