/*
 * Builds symbol images at run time from a fixed table of SVG fragments drawn on a 24 by 24 grid.
 * systemSymbol looks a name up, puts the stroke width that the weight gives in place of each
 * "{w}", and wraps the fragment in an svg element with a black default fill. Qt's SVG image reader
 * then renders it as a square whose side follows the point size and scale, at twice point
 * resolution. The result is a template image, or nothing when the name is unknown, the size is not
 * positive or rendering fails. names lists the table's keys.
 */
#include "platform/appkit/SymbolImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cmath>
#include <map>
#include <string_view>

namespace appkit::SymbolImages {

namespace {

// Each symbol is drawn on a 24 x 24 grid; "{w}" stands for the stroke width that the weight gives.
const std::map<std::string, std::string_view, std::less<>> &symbols() {
    // A function-local static: the table is built on the first call, and C++ runs that
    // initialisation once even when several threads make the first call together. After that it is
    // only read.
    static const std::map<std::string, std::string_view, std::less<>> table = {
        {"play.fill",
         R"svg(<path d="M7 4.5v15a1 1 0 0 0 1.5.86l12-7.5a1 1 0 0 0 0-1.72l-12-7.5A1 1 0 0 0 7 4.5z"/>)svg"},
        {"pause.fill",
         R"svg(<rect x="5.5" y="4" width="4.5" height="16" rx="1"/><rect x="14" y="4" width="4.5" height="16" rx="1"/>)svg"},
        {"stop.fill", R"svg(<rect x="5" y="5" width="14" height="14" rx="2"/>)svg"},
        {"backward.fill", R"svg(<path d="M12 6.5v11l-9-5.5z M21 6.5v11l-9-5.5z"/>)svg"},
        {"forward.fill", R"svg(<path d="M3 6.5v11l9-5.5z M12 6.5v11l9-5.5z"/>)svg"},
        {"speaker.fill", R"svg(<path d="M3 9h4l5-4.5v15L7 15H3z"/>)svg"},
        {"speaker.wave.2.fill",
         R"svg(<path d="M2 9h4l5-4.5v15L6 15H2z"/><path d="M14.5 9a4.2 4.2 0 0 1 0 6 M17.5 6a8.4 8.4 0 0 1 0 12" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round"/>)svg"},
        {"headphones",
         R"svg(<path d="M4 15.5v-3.5a8 8 0 0 1 16 0v3.5" fill="none" stroke="#000" stroke-width="{w}"/><rect x="3" y="14" width="5" height="7.5" rx="1.5"/><rect x="16" y="14" width="5" height="7.5" rx="1.5"/>)svg"},
        {"slider.vertical.3",
         R"svg(<path d="M6 3v18 M12 3v18 M18 3v18" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round"/><circle cx="6" cy="15" r="2.8"/><circle cx="12" cy="8" r="2.8"/><circle cx="18" cy="13" r="2.8"/>)svg"},
        {"info.circle",
         R"svg(<circle cx="12" cy="12" r="9.5" fill="none" stroke="#000" stroke-width="{w}"/><circle cx="12" cy="7.5" r="1.4"/><path d="M12 11v6.5" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round"/>)svg"},
        {"exclamationmark.circle",
         R"svg(<circle cx="12" cy="12" r="9.5" fill="none" stroke="#000" stroke-width="{w}"/><path d="M12 6.5v7" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round"/><circle cx="12" cy="16.8" r="1.4"/>)svg"},
        {"shuffle",
         R"svg(<path d="M3 7h3.5c4.5 0 6.5 10 11 10h2.5 M3 17h3.5c1.6 0 2.8-1.3 3.8-3 M13.7 10c1-1.7 2.2-3 3.8-3h2.5 M17.5 4l3 3-3 3 M17.5 14l3 3-3 3" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
        {"repeat",
         R"svg(<path d="M4 11V9a3 3 0 0 1 3-3h13 M17 3l3 3-3 3 M20 13v2a3 3 0 0 1-3 3H4 M7 21l-3-3 3-3" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
        {"repeat.1",
         R"svg(<path d="M4 11V9a3 3 0 0 1 3-3h13 M17 3l3 3-3 3 M20 13v2a3 3 0 0 1-3 3H4 M7 21l-3-3 3-3 M10.8 10.5l1.7-1.2v5.4" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
        {"square.grid.2x2",
         R"svg(<g fill="none" stroke="#000" stroke-width="{w}"><rect x="3.5" y="3.5" width="7" height="7" rx="1.5"/><rect x="13.5" y="3.5" width="7" height="7" rx="1.5"/><rect x="3.5" y="13.5" width="7" height="7" rx="1.5"/><rect x="13.5" y="13.5" width="7" height="7" rx="1.5"/></g>)svg"},
        {"list.dash",
         R"svg(<path d="M9 6h12 M9 12h12 M9 18h12 M3 6h2.5 M3 12h2.5 M3 18h2.5" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round"/>)svg"},
        {"list.number",
         R"svg(<path d="M10 6h11 M10 12h11 M10 18h11" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round"/><path d="M3.6 4.8l1.2-.8v4.2 M3.4 10.6a1.1 1.1 0 0 1 2.2.3c0 .9-2.2 1.8-2.2 2.8h2.4 M3.5 16.2h2l-1.1 1.3a1.1 1.1 0 1 1-1 1.8" fill="none" stroke="#000" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
        {"person.fill", R"svg(<circle cx="12" cy="7.5" r="4.5"/><path d="M3.5 21a8.5 7 0 0 1 17 0z"/>)svg"},
        {"music.note.list",
         R"svg(<path d="M3 6h8 M3 10.5h8 M3 15h5" fill="none" stroke="#000" stroke-width="{w}" stroke-linecap="round"/><path d="M15 4.5l6-1.5v3l-4.4 1.1v9.9a2.8 2.8 0 1 1-1.6-2.5z"/>)svg"},
        {"gearshape.fill",
         R"svg(<path fill-rule="evenodd" d="M12 4.5a7.5 7.5 0 1 0 0 15a7.5 7.5 0 1 0 0-15z M12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6z"/><g><rect x="10.5" y="1.5" width="3" height="4.5" rx="0.8"/><rect x="10.5" y="1.5" width="3" height="4.5" rx="0.8" transform="rotate(45 12 12)"/><rect x="10.5" y="1.5" width="3" height="4.5" rx="0.8" transform="rotate(90 12 12)"/><rect x="10.5" y="1.5" width="3" height="4.5" rx="0.8" transform="rotate(135 12 12)"/><rect x="10.5" y="1.5" width="3" height="4.5" rx="0.8" transform="rotate(180 12 12)"/><rect x="10.5" y="1.5" width="3" height="4.5" rx="0.8" transform="rotate(225 12 12)"/><rect x="10.5" y="1.5" width="3" height="4.5" rx="0.8" transform="rotate(270 12 12)"/><rect x="10.5" y="1.5" width="3" height="4.5" rx="0.8" transform="rotate(315 12 12)"/></g>)svg"},
    };
    return table;
}

// Gives the stroke width, in units of the 24-unit grid, that replaces "{w}": from 0.8 for
// ultraLight up to 3.6 for black.
double strokeWidth(FontWeight weight) {
    switch (weight) {
    case FontWeight::ultraLight: return 0.8;
    case FontWeight::thin: return 1.0;
    case FontWeight::light: return 1.4;
    case FontWeight::regular: return 1.8;
    case FontWeight::medium: return 2.1;
    case FontWeight::semibold: return 2.4;
    case FontWeight::bold: return 2.8;
    case FontWeight::heavy: return 3.2;
    case FontWeight::black: return 3.6;
    }
    // Reached only by a value outside the enumerators, which then draws like regular.
    return 1.8;
}

// The multiplier on the rendered side: small shrinks it by a fifth, large enlarges it by 30
// percent.
double scaleFactor(SymbolScale scale) {
    switch (scale) {
    case SymbolScale::small: return 0.8;
    case SymbolScale::medium: return 1.0;
    case SymbolScale::large: return 1.3;
    }
    return 1.0;
}

// Symbols are drawn at twice their size in points, for sharp edges on high-density screens.
constexpr double pixelScale = 2.0;

} // namespace

std::optional<Image> systemSymbol(const std::string &name, double pointSize, SymbolScale scale, FontWeight weight) {
    const auto found = symbols().find(name);
    // The negated comparison also turns away a NaN point size, since every comparison with NaN is
    // false.
    if (found == symbols().end() || !(pointSize > 0))
        return std::nullopt;
    // A mutable copy, so the table keeps its placeholders for later calls.
    std::string body(found->second);
    // std::to_string prints six decimals, so regular gives "1.800000", which SVG reads as 1.8.
    const std::string width = std::to_string(strokeWidth(weight));
    // The search resumes at the spot just replaced; the inserted digits cannot contain "{w}", so
    // each placeholder is replaced once and the loop ends when none is left.
    for (std::size_t at = body.find("{w}"); at != std::string::npos; at = body.find("{w}", at))
        body.replace(at, 3, width);
    const QByteArray svg =
        QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"#000\">") +
        QByteArray::fromStdString(body) + QByteArray("</svg>");
    // A symbol is a little taller than the font's point size, as the system's are.
    const int side = std::max(1, static_cast<int>(std::lround(pointSize * 1.2 * scaleFactor(scale) * pixelScale)));
    // QBuffer needs a non-const QByteArray, so it reads from this local copy, which outlives the
    // reader.
    QByteArray bytes = svg;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The "svg" format needs Qt's SVG image plugin; without it the read fails and nothing is
    // returned.
    QImageReader reader(&buffer, "svg");
    // A scaled size makes the reader render the vector data at that size rather than scale a
    // bitmap.
    reader.setScaledSize(QSize(side, side));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // pixelScale goes with the premultiplied ARGB pixels, so the image's pixel size is twice its
    // point size.
    Image symbol(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), pixelScale);
    // As a template the image is only a shape: the table's cell painter, for one, tints template
    // images with the text colour.
    symbol.setTemplate(true);
    return symbol;
}

// The names come out in std::map's sorted key order, not in the order the table lists them.
std::vector<std::string> names() {
    std::vector<std::string> result;
    for (const auto &entry : symbols())
        result.push_back(entry.first);
    return result;
}

} // namespace appkit::SymbolImages
