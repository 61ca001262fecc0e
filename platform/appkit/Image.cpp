/*
 * Keeps decoded pixels with a scale of pixels per point, so sizes come out in points. Data is
 * decoded under size limits checked before and during decoding, widgets are grabbed at their
 * device pixel ratio, and template images are recoloured on request before being drawn or encoded
 * back to PNG.
 */
#include "platform/appkit/Image.h"

#include "platform/appkit/SymbolImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <limits>
#include <mutex>

namespace appkit {

namespace {

// The same limits as the library's thumbnails: 256 MB of 32-bit pixels, and Qt's allocation limit for
// formats whose size shows only while decoding.
constexpr std::int64_t maximumDecodedBytes = std::int64_t{256} * 1024 * 1024;
constexpr int allocationLimitMegabytes = 256;

} // namespace

// A zero or negative scale becomes 1, so size never divides by zero.
Image::Image(QImage image, double scale) : image_(std::move(image)), scale_(scale > 0 ? scale : 1.0) {}

std::optional<Image> Image::fromData(const foundation::Data &data) {
    // QByteArray is given the byte count as a qsizetype; anything above int's range is turned
    // down, as is empty data.
    if (data.empty() || data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    static std::once_flag limitSet;
    // QImageReader's allocation limit applies to the whole process, so it is set once, on the
    // first decode.
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(allocationLimitMegabytes); });
    // fromRawData wraps the bytes without copying them; data outlives the reader, which is used
    // only within this call.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data.bytes()), static_cast<qsizetype>(data.size()));
    QBuffer input(&bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is checked from the header before decoding: 10000 × 10000 pixels need 400,000,000
    // bytes, over the 268,435,456 allowed. A size the header does not give is left to the
    // allocation limit.
    if (size.isValid() && std::int64_t{size.width()} * size.height() * 4 > maximumDecodedBytes)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return Image(std::move(image));
}

Image Image::grab(QWidget *widget) {
    const QPixmap pixmap = widget->grab();
    // The pixmap's device pixel ratio becomes the scale, so the image keeps the widget's size in
    // points.
    return Image(pixmap.toImage(), pixmap.devicePixelRatio());
}

std::optional<Image> Image::named(const std::string &name) {
    static const std::pair<const char *, const char *> templates[] = {
        {ImageName::touchBarPlayTemplate, "play.fill"},
        {ImageName::touchBarPauseTemplate, "pause.fill"},
        {ImageName::touchBarRewindTemplate, "backward.fill"},
        {ImageName::touchBarFastForwardTemplate, "forward.fill"},
    };
    // Only these four names have images; any other name gives nothing.
    for (const auto &[imageName, symbol] : templates) {
        if (name == imageName)
            return SymbolImages::systemSymbol(symbol, 15);
    }
    return std::nullopt;
}

QSizeF Image::size() const noexcept {
    // A 200 × 100 pixel image at scale 2 is 100 × 50 points.
    return QSizeF(image_.width() / scale_, image_.height() / scale_);
}

QImage Image::tinted(const QColor &color) const {
    if (!template_ || image_.isNull())
        return image_;
    QImage result = image_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    // SourceIn keeps each pixel's alpha and replaces its colour, so the template's shape is drawn
    // in the given colour. Images that are not templates come back unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    return result;
}

std::optional<foundation::Data> Image::pngData() const {
    if (image_.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer output(&png);
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "png");
    if (!writer.write(image_))
        return std::nullopt;
    return foundation::Data(png.constData(), static_cast<std::size_t>(png.size()));
}

QPixmap Image::pixmap() const {
    QPixmap pixmap = QPixmap::fromImage(image_);
    pixmap.setDevicePixelRatio(scale_);
    return pixmap;
}

bool Image::operator==(const Image &other) const {
    // Equal only with the same scale, template flag and pixels.
    return scale_ == other.scale_ && template_ == other.template_ && image_ == other.image_;
}

} // namespace appkit
