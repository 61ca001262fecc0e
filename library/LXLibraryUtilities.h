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

// The image scaled smoothly to the size. An image in any format other than RGB32 and ARGB32 (premultiplied or
// not) is first brought to 32 bits, premultiplied with its alpha when it has any: Qt 6.4 scales the others
// wrongly. A 1-bit image becomes 1 bit with a black-and-white table (a large one-colour picture turns into
// noise), a palette image stays on a palette (its transparency lost, or its colours put on a 216-colour
// cube) and a 16-bit image with alpha loses half its opacity where it is partly transparent. Pictures are
// scaled through this wherever they are shown or stored.
QImage smoothlyScaledImage(const QImage &image, QSize size);

// The stroke colour of the browsers' placeholder and outline shapes: gray 0.75, opaque.
const QColor &placeholderStrokeColor();
