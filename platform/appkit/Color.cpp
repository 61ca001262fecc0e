/*
 * Resolves a Color to a QColor at draw time: a semantic colour is looked up by whether the
 * appearance is dark, a fixed colour is used as stored, and an alpha set by withAlphaComponent
 * then replaces the opacity of either.
 */
#include "platform/appkit/Color.h"

namespace appkit {

namespace {

QColor semanticColor(Color::Semantic semantic, bool dark) {
    // The label-like colours are this ink at a fraction of full opacity; for example,
    // secondaryLabel in a light appearance is black at alpha 0.5.
    const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    auto withAlpha = [](QColor color, double alpha) {
        color.setAlphaF(float(alpha));
        return color;
    };
    switch (semantic) {
    case Color::Semantic::label:
    case Color::Semantic::controlText: return withAlpha(ink, 0.85);
    case Color::Semantic::secondaryLabel: return withAlpha(ink, dark ? 0.55 : 0.5);
    case Color::Semantic::tertiaryLabel: return withAlpha(ink, dark ? 0.25 : 0.26);
    case Color::Semantic::quaternaryLabel: return withAlpha(ink, 0.1);
    case Color::Semantic::placeholderText: return withAlpha(ink, 0.25);
    case Color::Semantic::selectedContentBackground: return dark ? QColor(0x00, 0x58, 0xd0) : QColor(0x00, 0x63, 0xe1);
    case Color::Semantic::unemphasizedSelectedContentBackground:
        return dark ? QColor(0x46, 0x46, 0x46) : QColor(0xdc, 0xdc, 0xdc);
    case Color::Semantic::alternateSelectedControlText: return QColor(255, 255, 255);
    case Color::Semantic::controlAccent: return dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
    case Color::Semantic::systemRed: return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30);
    case Color::Semantic::systemYellow: return dark ? QColor(0xff, 0xd6, 0x0a) : QColor(0xff, 0xcc, 0x00);
    case Color::Semantic::windowBackground: return dark ? QColor(0x32, 0x32, 0x32) : QColor(0xec, 0xec, 0xec);
    }
    // Every enumerator has a case above, so this is reached only for a value outside them; it
    // falls back to opaque ink.
    return ink;
}

} // namespace

Color Color::withAlphaComponent(double alpha) const {
    Color color = *this;
    color.alpha_ = alpha;
    return color;
}

QColor Color::resolved(const Appearance &appearance) const {
    QColor color = semantic_ ? semanticColor(*semantic_, appearance.isDark()) : color_;
    // The override also beats the alpha of a semantic colour: labelColor().withAlphaComponent(0.3)
    // resolves to ink at alpha 0.3, not 0.85.
    if (alpha_)
        color.setAlphaF(float(*alpha_));
    return color;
}

QColor Color::resolved(const QWidget *widget) const {
    return resolved(Appearance::forWidget(widget));
}

} // namespace appkit
