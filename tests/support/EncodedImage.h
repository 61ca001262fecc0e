#pragma once

// Image files of the tests' own making.

#include "platform/foundation/Data.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstddef>

namespace test_support {

// An image of one colour, encoded in the format Qt writes under that name ("PNG", "JPG", ...).
inline foundation::Data encodedImage(unsigned rgb, const char *format = "PNG", QSize size = QSize(40, 30)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(rgb);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace test_support
