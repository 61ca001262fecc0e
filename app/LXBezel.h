#pragma once

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/dispatch/DispatchSourceTimer.h"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The heads-up bezel: a click-through floating panel of large text, an icon or both, over a dark rounded
// background, that fades in and out. The application has one (LXBezelWindowController::shared()); each caller
// sets the view's content and colours, lays the window out, positions it and shows it. Main thread only.

// Lays out and draws the icon and the text; its size hint is their natural size with the margins. Qt's y
// grows downwards: the text band is at the bottom edge, the icon above it.
class LXBezelView : public QWidget {
public:
    explicit LXBezelView(QWidget *parent = nullptr);

    static appkit::Font defaultFont() { return appkit::Font::systemFont(72); }
    static appkit::Color defaultTextColor() { return appkit::Color::labelColor(); }
    // The line-break mode that truncates at the tail.
    static constexpr int lineBreakByTruncatingTail = 4;

    const std::optional<appkit::Image> &icon() const { return icon_; }
    void setIcon(std::optional<appkit::Image> icon);
    const std::optional<std::string> &text() const { return text_; }
    void setText(std::optional<std::string> text);
    const appkit::Font &font() const { return font_; }
    void setFont(appkit::Font font);
    const appkit::Color &textColor() const { return textColor_; }
    void setTextColor(appkit::Color color);
    int lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(int mode);
    double iconSpacing() const { return iconSpacing_; }
    void setIconSpacing(double spacing);
    double xMargin() const { return xMargin_; }
    void setXMargin(double margin);
    double yMargin() const { return yMargin_; }
    void setYMargin(double margin);

    // Where the icon goes: centred horizontally, and vertically in what the text band leaves; empty without
    // an icon.
    QRectF iconRect() const;
    // Where the text goes (empty without text): centred without an icon, in the bottom band with one; never
    // wider than the inset bounds, where the text is truncated as the line-break mode says.
    QRectF textRect() const;
    QSize intrinsicContentSize() const;
    QSize sizeHint() const override { return intrinsicContentSize(); }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF insetBounds() const;
    // The text's natural size in points, rounded up; (0, 0) without text.
    QSize textSize() const;
    void contentDidChange();

    std::optional<appkit::Image> icon_;
    std::optional<std::string> text_;
    appkit::Font font_ = defaultFont();
    appkit::Color textColor_ = defaultTextColor();
    int lineBreakMode_ = lineBreakByTruncatingTail;
    double iconSpacing_ = 20;
    double xMargin_ = 20;
    double yMargin_ = 20;
};

// The bezel's borderless floating window: a rounded dark panel (Qt has no behind-window blur, so the
// background is painted) with the tint over it, and the bezel view filling it.
class LXBezelWindow : public appkit::Window {
public:
    LXBezelWindow();

    static appkit::Color defaultBackgroundTint() { return appkit::Color::genericGray(0, 1); }
    static appkit::Color defaultTextColor() { return LXBezelView::defaultTextColor(); }
    static constexpr double minimumSide = 200;
    // The share of the screen the bezel may take in each direction.
    static constexpr double maximumScreenFraction = 0.75;

    LXBezelView *bezelView() const { return bezelView_; }
    QWidget *visualEffectView() const { return visualEffectView_; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    const appkit::Color &backgroundTint() const { return backgroundTint_; }
    void setBackgroundTint(appkit::Color tint);

    // The size limit in force, from the last screen the limits were computed for; none before that.
    const std::optional<QSize> &maximumContentSize() const { return maximumContentSize_; }
    void setMaximumContentSize(QSize size);
    // Resizes the window to the bezel view's size hint within at least 200 × 200 and the size limit.
    void layoutIfNeeded();
    // Cuts the window to its rounded rectangle at the corner radius, as at each resize: without a compositor
    // the translucent corners would show black.
    void updateMaskImage();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *visualEffectView_;
    LXBezelView *bezelView_;
    double cornerRadius_ = 18;
    appkit::Color backgroundTint_ = defaultBackgroundTint();
    std::optional<QSize> maximumContentSize_;
};

class LXBezelWindowController : public appkit::WindowController {
public:
    enum class Position : std::uint8_t { center = 0, bottom = 1, top = 2 };
    // How far the bottom and top positions keep from the screen's edge.
    static constexpr int edgeDistance = 140;

    // The one controller, made with its window on first use and kept for the whole run.
    static const std::shared_ptr<LXBezelWindowController> &shared();

    // A light red: the panel under it is dark, and the text must read on it (WCAG's 4.5:1 and more).
    static appkit::Color errorTextColor() { return appkit::Color::fromRGB(1.0, 0.6, 0.56, 1); }
    static appkit::Color errorTint() { return appkit::Color::systemRedColor(); }
    static appkit::Color warningTextColor() { return appkit::Color::fromRGB(1.0 / 3, 0, 0, 1); }
    static appkit::Color warningTint() { return appkit::Color::systemYellowColor(); }

    LXBezelWindowController();
    ~LXBezelWindowController() override;

    LXBezelWindow *bezelWindow();

    // Orders the window front and fades it to full opacity from wherever its opacity is.
    virtual void orderFrontWithFade(appkit::Object *sender);
    // Fades the window out; it is ordered out when the fade ends uninterrupted.
    void orderOutWithFade(appkit::Object *sender);
    // Limits the window to three quarters of its screen (else the primary screen's), replacing the limits
    // computed for an earlier screen.
    virtual void updateSizeConstraints();
    void updateSizeConstraints(const QRect &screenGeometry);
    // Moves the window on its screen (else the primary one); nothing without a screen.
    virtual void positionBezel(Position position);
    void positionBezel(Position position, const QRect &screenGeometry);
    // Cancels a pending fade-out and, for a positive interval, schedules one after it. An interval that is
    // not finite or whose millisecond count does not fit 64 bits schedules nothing, as 0 does.
    virtual void hideBezel(double seconds);

    // The pending fade-out's timer (for tests), or null.
    const std::shared_ptr<dispatch::DispatchSourceTimer> &fadeTimer() const { return fadeTimer_; }

    // The end of a fade of the window's opacity: an uninterrupted fade to 0 orders the window out.
    void animationDidStop(bool finished);

private:
    void fadeTo(double alpha);
    QRect screenGeometry();
    void observeScreens();

    std::shared_ptr<dispatch::DispatchSourceTimer> fadeTimer_;
    std::vector<QMetaObject::Connection> screenConnections_;
};

// Shows the audio-processing overload warning of the library windows: whatever the bezel shows is cleared at
// once, then the error text on the error tint fades in, centred on the screen of the window it warns about
// (without one, the screen the bezel is on) within that screen's size limits, and is hidden after 1.5 s.
void LXShowAudioProcessingOverloadBezel(QWidget *window = nullptr);
