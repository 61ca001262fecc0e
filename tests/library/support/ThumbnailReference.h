#pragma once

// What the thumbnails are compared with: the whole picture decoded at full size and scaled down with Qt's
// smooth transformation, the way thumbnails were made before JPEG decoding at reduced scale; the peak
// signal-to-noise ratio between two images; and a cover that looks like a photograph (gradients, shapes,
// grain) rather than a flat colour, where a cheaper decoding would show. Free of the test framework, so
// that the import benchmark can use it.

#include "platform/foundation/Data.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace thumbnail_test {

inline QImage decodedImage(const foundation::Data &data) {
    return QImage::fromData(
        QByteArray(reinterpret_cast<const char *>(data.bytes()), static_cast<qsizetype>(data.size())));
}

// The image whose longer side is at most maxPixelSize, from the full decoding; a null image for bytes that
// are no image.
inline QImage referenceThumbnail(const foundation::Data &data, int maxPixelSize) {
    const QImage image = decodedImage(data);
    const int longerSide = std::max(image.width(), image.height());
    if (image.isNull() || longerSide <= maxPixelSize)
        return image;
    const double scale = static_cast<double>(maxPixelSize) / longerSide;
    const int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The PSNR in dB of b against a over the red, green and blue channels; infinity when they are equal, zero
// when their sizes differ.
inline double psnr(const QImage &a, const QImage &b) {
    if (a.size() != b.size() || a.isNull())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int dr = qRed(p[column]) - qRed(q[column]);
            const int dg = qGreen(p[column]) - qGreen(q[column]);
            const int db = qBlue(p[column]) - qBlue(q[column]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    if (squares == 0)
        return std::numeric_limits<double>::infinity();
    const double meanSquare = squares / (3.0 * x.width() * x.height());
    return 10 * std::log10(255.0 * 255.0 / meanSquare);
}

// A JPEG (quality 90) of width x height: two gradients, a few discs and rings, and grain of up to +-12 per
// channel from a fixed generator. Different seeds give different pictures.
inline foundation::Data photographLikeJPEG(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 200 / width + seed * 37) % 256, (y * 180 / height + seed * 53) % 256,
                                ((x + y) * 150 / (width + height) + seed * 91) % 256));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int disc = 0; disc < 6; ++disc) {
            const QColor colour((seed * 29 + disc * 61) % 256, (seed * 83 + disc * 17) % 256, (disc * 97) % 256);
            const int side = width / (3 + disc);
            const QRectF bounds((disc * 131 + seed * 7) % width - side / 2.0, (disc * 89 + seed * 13) % height, side,
                                side);
            painter.setBrush(colour);
            painter.setPen(QPen(colour.darker(160), std::max(1, width / 150)));
            painter.drawEllipse(bounds);
        }
    }
    std::uint32_t state = 0x9e3779b9u ^ static_cast<std::uint32_t>(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = static_cast<int>(state >> 24) % 25 - 12;
            const auto channel = [&](int value) { return std::clamp(value + grain, 0, 255); };
            line[x] = qRgb(channel(qRed(line[x])), channel(qGreen(line[x])), channel(qBlue(line[x])));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 90))
        throw std::runtime_error("Error making the cover image");
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace thumbnail_test
