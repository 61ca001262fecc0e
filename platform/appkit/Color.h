/*
 * A colour is a value that holds either a fixed QColor or a Semantic tag, plus an optional alpha
 * override. It becomes a QColor only when resolved against an Appearance, so the same semantic
 * Color gives different results in light and dark. The named factories wrap the Semantic
 * constructor, and fromRGB and genericGray build fixed colours from components between 0 and 1.
 */
#pragma once

#include "platform/appkit/Appearance.h"

#include <QColor>

#include <optional>

class QWidget;

namespace appkit {

// A colour (NSColor): a fixed one, or one of AppKit's semantic colours, which take their value from the
// appearance they are drawn in. A value.
class Color {
public:
    enum class Semantic {
        label,
        secondaryLabel,
        tertiaryLabel,
        quaternaryLabel,
        placeholderText,
        selectedContentBackground,
        unemphasizedSelectedContentBackground,
        alternateSelectedControlText,
        controlText,
        controlAccent,
        systemRed,
        systemYellow,
        windowBackground,
    };

    // A fixed colour leaves semantic_ empty, so resolving it ignores the appearance.
    explicit Color(QColor color) : color_(color) {}
    explicit Color(Semantic semantic) : semantic_(semantic) {}

    static Color labelColor() { return Color(Semantic::label); }
    static Color secondaryLabelColor() { return Color(Semantic::secondaryLabel); }
    static Color tertiaryLabelColor() { return Color(Semantic::tertiaryLabel); }
    static Color quaternaryLabelColor() { return Color(Semantic::quaternaryLabel); }
    static Color placeholderTextColor() { return Color(Semantic::placeholderText); }
    static Color selectedContentBackgroundColor() { return Color(Semantic::selectedContentBackground); }
    static Color unemphasizedSelectedContentBackgroundColor() {
        return Color(Semantic::unemphasizedSelectedContentBackground);
    }
    static Color alternateSelectedControlTextColor() { return Color(Semantic::alternateSelectedControlText); }
    static Color controlTextColor() { return Color(Semantic::controlText); }
    static Color controlAccentColor() { return Color(Semantic::controlAccent); }
    static Color systemRedColor() { return Color(Semantic::systemRed); }
    static Color systemYellowColor() { return Color(Semantic::systemYellow); }
    static Color windowBackgroundColor() { return Color(Semantic::windowBackground); }
    static Color clearColor() { return Color(QColor(0, 0, 0, 0)); }
    static Color fromRGB(double red, double green, double blue, double alpha = 1.0) {
        return Color(QColor::fromRgbF(float(red), float(green), float(blue), float(alpha)));
    }
    // Puts the same white level on all three channels: 0.5 gives fromRGB(0.5, 0.5, 0.5, alpha).
    static Color genericGray(double white, double alpha = 1.0) { return fromRGB(white, white, white, alpha); }

    // The same colour with another opacity.
    Color withAlphaComponent(double alpha) const;

    QColor resolved(const Appearance &appearance) const;
    // In the appearance the widget draws in (the application's without one).
    QColor resolved(const QWidget *widget = nullptr) const;

    std::optional<Semantic> semantic() const { return semantic_; }
    // Compares the stored parts, not resolved values: a semantic colour never equals a fixed one
    // even where they resolve alike, and an explicit alpha of 1 differs from no alpha.
    bool operator==(const Color &other) const {
        return semantic_ == other.semantic_ && color_ == other.color_ && alpha_ == other.alpha_;
    }

private:
    // Left as a default (invalid) QColor for a semantic colour; operator== still compares it, but
    // resolved does not use it.
    QColor color_;
    std::optional<Semantic> semantic_;
    // Empty unless withAlphaComponent set it; when set, it replaces the opacity on every
    // resolution.
    std::optional<double> alpha_;
};

} // namespace appkit
