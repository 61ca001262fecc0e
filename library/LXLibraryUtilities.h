#pragma once

#include "platform/foundation/Data.h"

#include <QColor>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>

namespace vantordb {
class Database;
}

// Inserts an empty playlist titled with the first of "Playlist", "Playlist 2", "Playlist 3" ... (the
// localized base title) that no playlist has, inside the caller's write transaction on the collection's
// connection. Returns its rowid; throws the first database error.
std::optional<std::int64_t> makeNewPlaylist(vantordb::Database &db);

// A PNG rendition of the image in the data (any format that Qt reads) whose longer side is at most
// maxPixelSize, made from the first image without applying its orientation (a JPEG decoded at a reduced
// scale, other formats at full size, then scaled smoothly); nothing for data that is not an image, an image
// too large to decode safely, or a failed encoding. Never throws; any thread.
std::optional<foundation::Data> makeThumbnail(const foundation::Data &data, int maxPixelSize);

// The image scaled smoothly to the size. A 1-bit image is first brought to 32 bits (with its alpha when its
// colour table has any): Qt scales 1-bit images down to 1 bit with a black-and-white table, which turns a
// large one-colour picture into noise. Pictures are scaled through this wherever they are shown or stored.
QImage smoothlyScaledImage(const QImage &image, QSize size);

// The stroke colour of the browsers' placeholder and outline shapes: gray 0.75, opaque.
const QColor &placeholderStrokeColor();
