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
#include <string>

namespace {

// Artwork comes from untrusted files: a header may claim any size. Decoding is refused above 256 MB of
// 32-bit pixels, and Qt's own allocation limit covers formats whose size is only known while decoding.
constexpr std::int64_t maximumDecodedBytes = std::int64_t{256} * 1024 * 1024;
constexpr int allocationLimitMegabytes = 256;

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
    const QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }

    QImage thumbnail = image;
    const int longerSide = std::max(image.width(), image.height());
    if (longerSide > maxPixelSize) {
        const double scale = static_cast<double>(maxPixelSize) / longerSide;
        const int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
        const int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
        thumbnail = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
