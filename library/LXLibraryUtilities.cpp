#include "library/LXLibraryUtilities.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Artwork comes from untrusted files: a header may claim any size. Decoding is refused above 256 MB of
// 32-bit pixels, and Qt's own allocation limit covers formats whose size is only known while decoding.
constexpr std::int64_t maximumDecodedBytes = std::int64_t{256} * 1024 * 1024;
constexpr int allocationLimitMegabytes = 256;

// The size of a thumbnail of an image of the given size whose longer side is at most maxPixelSize; nothing
// when the image is no larger.
std::optional<QSize> thumbnailSize(QSize size, int maxPixelSize) {
    const int longerSide = std::max(size.width(), size.height());
    if (longerSide <= maxPixelSize) {
        return std::nullopt;
    }
    const double scale = static_cast<double>(maxPixelSize) / longerSide;
    return QSize(std::max(1, static_cast<int>(std::lround(size.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(size.height() * scale))));
}

// The size at which a JPEG of the given size is decoded for a thumbnail: the smallest scale of M/8 that the
// decoder's DCT makes directly (libjpeg scales by eighths), with no partial block at the right or bottom
// edge (a partial block would shift the picture by a fraction of a pixel), and at least twice the
// thumbnail's size, so that the smooth scaling after it still averages over every pixel as a scaling of the
// full decoding does. Nothing when only the full size will do.
std::optional<QSize> reducedJPEGSize(QSize size, int maxPixelSize) {
    const std::optional<QSize> target = thumbnailSize(size, maxPixelSize);
    if (!target) {
        return std::nullopt;
    }
    for (std::int64_t eighths = 1; eighths < 8; ++eighths) {
        const std::int64_t width = size.width() * eighths, height = size.height() * eighths;
        if (width % 8 == 0 && height % 8 == 0 && width / 8 >= 2 * target->width() &&
            height / 8 >= 2 * target->height()) {
            return QSize(static_cast<int>(width / 8), static_cast<int>(height / 8));
        }
    }
    return std::nullopt;
}

std::string localizedPlaylistTitle() {
    return foundation::Bundle::localizedString("Playlist", "New playlist default name");
}

} // namespace

std::optional<std::int64_t> makeNewPlaylist(vantordb::Database &db) {
    std::string title = localizedPlaylistTitle();
    const std::shared_ptr<vantordb::Statement> select = db.prepare("SELECT 1 FROM playlist WHERE title = ?1;");
    select->bind(title, 1);
    for (std::int64_t number = 2;; ++number) {
        bool taken = false;
        select->results([&](const vantordb::Row &row) { taken = taken || row.value<std::int64_t>(0) == 1; });
        if (!taken) {
            break;
        }
        select->reset();
        title = foundation::stringWithFormat("%@ %d", localizedPlaylistTitle(), number);
        select->bind(title, 1);
    }
    const std::shared_ptr<vantordb::Statement> insert = db.prepare("INSERT INTO playlist (title) VALUES (?1);");
    insert->bind(title, 1);
    insert->execute();
    return db.lastInsertRowid();
}

QImage smoothlyScaledImage(const QImage &image, QSize size) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    default: {
        // Premultiplied, as the smooth scaling works on it, so that no second conversion rounds the colours.
        const QImage::Format wide =
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        return image.convertToFormat(wide).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    }
}

std::optional<foundation::Data> makeThumbnail(const foundation::Data &data, int maxPixelSize) {
    if (data.empty() || maxPixelSize <= 0 || data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(allocationLimitMegabytes); });
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data.bytes()), static_cast<qsizetype>(data.size()));
    QBuffer input(&bytes);
    if (!input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&input);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && std::int64_t{size.width()} * size.height() * 4 > maximumDecodedBytes) {
        return std::nullopt;
    }
    if (const std::optional<QSize> scaledSize = size.isValid() ? reducedJPEGSize(size, maxPixelSize) : std::nullopt;
        scaledSize && reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(*scaledSize);
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }

    QImage thumbnail = image;
    if (const std::optional<QSize> target = thumbnailSize(image.size(), maxPixelSize)) {
        thumbnail = smoothlyScaledImage(image, *target);
    }

    QByteArray png;
    QBuffer output(&png);
    if (!output.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    QImageWriter writer(&output, "png");
    if (!writer.write(thumbnail)) {
        return std::nullopt;
    }
    return foundation::Data(png.constData(), static_cast<std::size_t>(png.size()));
}

const QColor &placeholderStrokeColor() {
    static const QColor *color = new QColor(QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f));
    return *color;
}
