#pragma once

#include <QFont>

#include <optional>
#include <string>

namespace appkit {

// AppKit's font weights.
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// A font (NSFont) over a QFont. Sizes are in points as AppKit's are: one point is one device-independent
// pixel. A value.
class Font {
public:
    explicit Font(QFont font, double pointSize);

    // The installed font family of that name (FontAwesome for its icon glyphs), else nothing.
    static std::optional<Font> named(const std::string &family, double pointSize);
    static Font systemFont(double pointSize, FontWeight weight = FontWeight::regular);
    static Font boldSystemFont(double pointSize) { return systemFont(pointSize, FontWeight::bold); }
    static constexpr double systemFontSize() noexcept { return 13; }
    static constexpr double smallSystemFontSize() noexcept { return 11; }
    static constexpr double labelFontSize() noexcept { return 10; }

    // The same font converted to the italic trait (the font manager's convertFont:toHaveTrait:).
    Font italic() const;
    Font withSize(double pointSize) const;

    double pointSize() const noexcept { return pointSize_; }
    FontWeight weight() const noexcept;
    bool isItalic() const { return font_.italic(); }
    std::string familyName() const { return font_.family().toStdString(); }
    const QFont &qfont() const noexcept { return font_; }

    bool operator==(const Font &other) const { return font_ == other.font_ && pointSize_ == other.pointSize_; }

private:
    QFont font_;
    double pointSize_;
};

} // namespace appkit
