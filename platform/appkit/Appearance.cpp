/*
 * Turns the three appearance names into Qt palettes and records an appearance on a widget as a
 * dynamic property. palette() builds the palette for a name; setForWidget stores the name on a
 * widget and applies the matching palette in the same step; forWidget walks from a widget up
 * through its parents to the nearest stored name, falling back to the application's effective
 * appearance. Because the property and the palette are always set or cleared together, a widget's
 * recorded appearance matches the colours it draws with.
 */
#include "platform/appkit/Appearance.h"

#include "platform/appkit/Application.h"

#include <QColor>
#include <QVariant>
#include <QWidget>

namespace appkit {

namespace {

// Holds an Appearance::Name as an int; when it is absent (an invalid QVariant) the widget inherits
// its appearance from an enclosing widget.
constexpr const char *appearanceProperty = "appkit.appearance";

// Builds a fresh palette on each call. The two-argument setColor calls set a role for every colour
// group, and the later three-argument calls then override only the Disabled text roles and the
// Inactive highlight roles.
QPalette lightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 217));
    palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::AlternateBase, QColor(0xf4, 0xf5, 0xf5));
    palette.setColor(QPalette::Text, QColor(0, 0, 0, 217));
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 64));
    palette.setColor(QPalette::Button, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::ButtonText, QColor(0, 0, 0, 217));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x63, 0xe1));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::ToolTipText, QColor(0, 0, 0, 217));
    palette.setColor(QPalette::Link, QColor(0x00, 0x68, 0xda));
    palette.setColor(QPalette::Light, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Midlight, QColor(0xe3, 0xe3, 0xe3));
    palette.setColor(QPalette::Mid, QColor(0xb8, 0xb8, 0xb8));
    palette.setColor(QPalette::Dark, QColor(0x9f, 0x9f, 0x9f));
    palette.setColor(QPalette::Shadow, QColor(0x76, 0x76, 0x76));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0, 0, 0, 64));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 0, 0, 64));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0, 0, 0, 64));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xdc, 0xdc, 0xdc));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0, 0, 0, 217));
    return palette;
}

// The vibrant flag changes only the Window colour; every other role is the same as in the plain
// dark palette.
QPalette darkPalette(bool vibrant) {
    QPalette palette;
    // The vibrant panel lets what is behind it show through a little.
    palette.setColor(QPalette::Window, vibrant ? QColor(0x1e, 0x1e, 0x1e, 0xe0) : QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 217));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    palette.setColor(QPalette::Text, QColor(255, 255, 255, 217));
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 64));
    palette.setColor(QPalette::Button, QColor(0x55, 0x55, 0x55));
    palette.setColor(QPalette::ButtonText, QColor(255, 255, 255, 217));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x58, 0xd0));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::ToolTipBase, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::ToolTipText, QColor(255, 255, 255, 217));
    palette.setColor(QPalette::Link, QColor(0x41, 0x9c, 0xff));
    palette.setColor(QPalette::Light, QColor(0x6e, 0x6e, 0x6e));
    palette.setColor(QPalette::Midlight, QColor(0x4e, 0x4e, 0x4e));
    palette.setColor(QPalette::Mid, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 64));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 64));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 64));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x46, 0x46, 0x46));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(255, 255, 255, 217));
    return palette;
}

} // namespace

QPalette Appearance::palette() const {
    switch (name_) {
    case Name::aqua: return lightPalette();
    case Name::darkAqua: return darkPalette(false);
    case Name::vibrantDark: return darkPalette(true);
    }
    // Reached only when name_ holds a value outside the three names, for example one cast from a
    // stored int, and falls back to light.
    return lightPalette();
}

// Starts at the widget itself, so its own setting wins over a parent's: a popover set to
// vibrantDark inside a window set to aqua reports vibrantDark. A null widget goes straight to the
// application's appearance.
Appearance Appearance::forWidget(const QWidget *widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        const QVariant value = widget->property(appearanceProperty);
        if (value.isValid())
            return Appearance(static_cast<Name>(value.toInt()));
    }
    // No widget in the chain has the property set.
    return Application::shared().effectiveAppearance();
}

void Appearance::setForWidget(QWidget *widget, std::optional<Appearance> appearance) {
    if (appearance) {
        // Stored as the enum's int so that forWidget can cast it back to a Name.
        widget->setProperty(appearanceProperty, static_cast<int>(appearance->name()));
        widget->setPalette(appearance->palette());
    } else {
        // An invalid QVariant removes the property, so forWidget skips this widget; the default
        // QPalette has no roles resolved, so the widget takes its colours from its parent again.
        widget->setProperty(appearanceProperty, QVariant());
        widget->setPalette(QPalette());
    }
}

} // namespace appkit
