/*
 * Builds Font values over QFont and maps AppKit weights to Qt's and back. Every way to make a Font
 * ends in the constructor, which stores the point size and sets it on the QFont as a pixel size.
 */
#include "platform/appkit/Font.h"

#include <QFontDatabase>
#include <QStringList>

#include <cmath>

namespace appkit {

namespace {

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::ultraLight: return QFont::ExtraLight;
    case FontWeight::thin: return QFont::Thin;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
    }
    // Reached only for a value outside the enumerators.
    return QFont::Normal;
}

void applySize(QFont &font, double pointSize) {
    // Rounded, then at least one pixel: 12.5 gives 13 and 0.3 gives 1, since 0 is not a valid
    // pixel size.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
}

} // namespace

Font::Font(QFont font, double pointSize) : font_(std::move(font)), pointSize_(pointSize) {
    applySize(font_, pointSize_);
}

std::optional<Font> Font::named(const std::string &family, double pointSize) {
    const QString name = QString::fromStdString(family);
    // The family must be installed (compared case-insensitively); an unknown family gives nothing
    // instead of a font.
    if (!QFontDatabase::families().contains(name, Qt::CaseInsensitive))
        return std::nullopt;
    return Font(QFont(name), pointSize);
}

Font Font::systemFont(double pointSize, FontWeight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(qtWeight(weight));
    return Font(font, pointSize);
}

Font Font::italic() const {
    QFont font = font_;
    font.setItalic(true);
    return Font(font, pointSize_);
}

Font Font::withSize(double pointSize) const {
    return Font(font_, pointSize);
}

// Qt's weight values rise from Thin to Black, so each weight falls to the first named weight at or
// above it. A value between Normal and Medium reads as medium, and each weight qtWeight produces
// maps back to the weight it came from.
FontWeight Font::weight() const noexcept {
    const int weight = font_.weight();
    if (weight <= QFont::Thin)
        return FontWeight::thin;
    if (weight <= QFont::ExtraLight)
        return FontWeight::ultraLight;
    if (weight <= QFont::Light)
        return FontWeight::light;
    if (weight <= QFont::Normal)
        return FontWeight::regular;
    if (weight <= QFont::Medium)
        return FontWeight::medium;
    if (weight <= QFont::DemiBold)
        return FontWeight::semibold;
    if (weight <= QFont::Bold)
        return FontWeight::bold;
    if (weight <= QFont::ExtraBold)
        return FontWeight::heavy;
    return FontWeight::black;
}

} // namespace appkit
