/*
 * Builds image records from given values or from a database row; the debug text names only the row
 * and uuid, never the blobs.
 */
#include "library/LXImage.h"

#include "library/LXRecordDescription.h"

#include <utility>

LXImage::LXImage(std::int64_t rowid, foundation::UUID uuid, std::uint64_t hash, foundation::Data imageData,
                 foundation::Data thumbnailData)
    : rowid(rowid), uuid(uuid), hash(hash), imageData(std::move(imageData)), thumbnailData(std::move(thumbnailData)) {}

// Reads the five columns by position; none is read as optional, so a NULL in any of them fails the
// read.
LXImage::LXImage(const vantordb::Row &row)
    : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)), hash(row.value<std::uint64_t>(2)),
      imageData(row.value<foundation::Data>(3)), thumbnailData(row.value<foundation::Data>(4)) {}

std::string LXImage::debugDescription() const {
    return LXRecordDescriptionPrefix("LXImage", rowid, uuid) + ")";
}
