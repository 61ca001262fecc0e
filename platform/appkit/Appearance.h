#pragma once

#include <QPalette>

#include <optional>

class QWidget;

namespace appkit {

// The appearances the application uses (NSAppearance): light (Aqua), dark (Dark Aqua), and the vibrant
// dark of a dark popover, which is dark with a translucent panel colour. Drawn with Qt's Fusion style and
// our palettes. A value; any thread.
class Appearance {
public:
    enum class Name { aqua, darkAqua, vibrantDark };

    explicit Appearance(Name name = Name::aqua) : name_(name) {}
    static Appearance aqua() { return Appearance(Name::aqua); }
    static Appearance darkAqua() { return Appearance(Name::darkAqua); }
    static Appearance vibrantDark() { return Appearance(Name::vibrantDark); }

    Name name() const noexcept { return name_; }
    bool isDark() const noexcept { return name_ != Name::aqua; }
    QPalette palette() const;

    // The appearance a widget draws in: the nearest one set on it or an enclosing widget, else the
    // application's effective appearance.
    static Appearance forWidget(const QWidget *widget);
    // Sets (or with none removes) a widget's own appearance, with its palette.
    static void setForWidget(QWidget *widget, std::optional<Appearance> appearance);

    bool operator==(const Appearance &other) const noexcept { return name_ == other.name_; }

private:
    Name name_;
};

} // namespace appkit
