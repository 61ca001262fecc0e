/*
 * Shows a short-lived heads-up panel. The bezel view lays out and paints an optional icon above
 * optional text. The window paints a rounded dark panel with a tint and cuts itself to that shape.
 * The one shared controller sizes, places and fades the window. Callers set the content, call
 * layoutIfNeeded to turn the view's size hint into the window size within the 200-point minimum
 * and the screen limit, then position the window and fade it in. hideBezel starts a one-shot timer
 * whose handler fades the window out, and animationDidStop orders the window out once a completed
 * fade leaves it transparent.
 */
#include "app/LXBezel.h"

#include "platform/appkit/Animation.h"
#include "platform/appkit/Appearance.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/DispatchTimeInterval.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The window's painted background: the translucent vibrant-dark panel colour in a rounded rectangle.
class LXBezelBackgroundView : public QWidget {
public:
    // Reads the radius and tint from the window at each paint, so the window's setters only need
    // to repaint this view.
    explicit LXBezelBackgroundView(LXBezelWindow &window) : window_(window) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const double radius = window_.cornerRadius();
        path.addRoundedRect(QRectF(rect()), radius, radius);
        // The panel colour goes down first and the tint, at 15% alpha, goes over it; in the other
        // order the panel colour would cover the tint.
        painter.fillPath(path, appkit::Appearance::vibrantDark().palette().color(QPalette::Window));
        painter.fillPath(path, window_.backgroundTint().withAlphaComponent(0.15).resolved(this));
    }

private:
    LXBezelWindow &window_;
};

} // namespace

LXBezelView::LXBezelView(QWidget *parent) : QWidget(parent) {
    // Lets the background view's rounded panel show behind the icon and text.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// updateGeometry makes the enclosing layout ask for sizeHint again, and update repaints. The
// colour and line-break setters call only update because they cannot change the size.
void LXBezelView::contentDidChange() {
    updateGeometry();
    update();
}

void LXBezelView::setIcon(std::optional<appkit::Image> icon) {
    icon_ = std::move(icon);
    contentDidChange();
}

void LXBezelView::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    contentDidChange();
}

void LXBezelView::setFont(appkit::Font font) {
    font_ = std::move(font);
    contentDidChange();
}

void LXBezelView::setTextColor(appkit::Color color) {
    textColor_ = std::move(color);
    update();
}

void LXBezelView::setLineBreakMode(int mode) {
    lineBreakMode_ = mode;
    update();
}

void LXBezelView::setIconSpacing(double spacing) {
    iconSpacing_ = spacing;
    contentDidChange();
}

void LXBezelView::setXMargin(double margin) {
    xMargin_ = margin;
    contentDidChange();
}

void LXBezelView::setYMargin(double margin) {
    yMargin_ = margin;
    contentDidChange();
}

QRectF LXBezelView::insetBounds() const {
    // Example: a 400 × 210 view with both margins at 20 gives a rectangle at (20, 20) that is 360
    // × 170.
    return QRectF(rect()).adjusted(xMargin_, yMargin_, -xMargin_, -yMargin_);
}

QSize LXBezelView::textSize() const {
    if (!text_)
        return {0, 0};
    const QFontMetricsF metrics(font_.qfont());
    const QString text = QString::fromStdString(*text_);
    // An empty string measures 0 wide and also gets height 0, so, as with no text, it reserves no
    // text band and no icon spacing.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text))),
            text.isEmpty() ? 0 : static_cast<int>(std::ceil(metrics.height()))};
}

QRectF LXBezelView::iconRect() const {
    if (!icon_)
        return {};
    const QRectF inset = insetBounds();
    const int textHeight = textSize().height();
    // Example: with an inset 170 high, text 86 high and spacing 20, the band is 106 and the icon
    // is centred in the 64 points above it. With no text the icon is centred in the whole inset.
    const double band = textHeight > 0 ? textHeight + iconSpacing_ : 0;
    const QRectF area(inset.left(), inset.top(), inset.width(), std::max(0.0, inset.height() - band));
    const QSizeF size = icon_->size();
    // Only the icon's vertical centre uses the area. Horizontally it is centred on the inset, and
    // the rectangle keeps the icon's own size even where that overflows the area.
    return {inset.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height()};
}

QRectF LXBezelView::textRect() const {
    if (!text_)
        return {};
    const QRectF inset = insetBounds();
    const QSize natural = textSize();
    // Width and height are capped at the inset, rounded up, so that elision at paint time has a
    // width to cut to. The final intersection trims the fraction that the rounding may add.
    const double width = std::min<double>(natural.width(), std::ceil(inset.width()));
    const double height = std::min<double>(natural.height(), std::ceil(inset.height()));
    const double x = inset.center().x() - width / 2;
    // With an icon the text sits on the inset's bottom edge and leaves the space above it to
    // iconRect; with no icon the text is centred vertically.
    const double y = icon_ ? inset.bottom() - height : inset.center().y() - height / 2;
    return QRectF(x, y, width, height).intersected(inset);
}

QSize LXBezelView::intrinsicContentSize() const {
    const QSizeF iconSize = icon_ ? icon_->size() : QSizeF(0, 0);
    const QSize text = textSize();
    // Spacing counts only when both the icon and the text have height. Example: a 64 × 64 icon,
    // 300 × 86 text, and spacing and margins of 20 give 340 × 210.
    const double spacing = text.height() > 0 && iconSize.height() > 0 ? iconSpacing_ : 0;
    return {static_cast<int>(std::ceil(std::max<double>(iconSize.width(), text.width()) + 2 * xMargin_)),
            static_cast<int>(std::ceil(iconSize.height() + text.height() + spacing + 2 * yMargin_))};
}

void LXBezelView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor color = textColor_.resolved(this);
    // A null image is skipped, but because the icon is still set, textRect keeps the text in the
    // bottom band.
    if (icon_ && !icon_->isNull()) {
        // Symbols are templates: they take the text's colour, as the vibrant panel draws them.
        painter.drawImage(iconRect(), icon_->isTemplate() ? icon_->tinted(color) : icon_->qimage());
    }
    if (text_) {
        const QRectF rect = textRect();
        const QFontMetricsF metrics(font_.qfont());
        const QString text = QString::fromStdString(*text_);
        // Only the tail-truncating mode elides with an ellipsis; every other mode draws the full
        // string.
        const Qt::TextElideMode elide = lineBreakMode_ == lineBreakByTruncatingTail ? Qt::ElideRight : Qt::ElideNone;
        painter.setFont(font_.qfont());
        painter.setPen(color);
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, metrics.elidedText(text, elide, rect.width()));
    }
}

// The window is borderless, floating and ignores mouse events. The background view holds the bezel
// view in a layout with no margins, and the closing layoutIfNeeded gives the window its first
// size, at least 200 × 200, since no size limit is set yet.
LXBezelWindow::LXBezelWindow() : appkit::Window(Style::borderless) {
    setLevel(Level::floating);
    setIgnoresMouseEvents(true);
    appkit::Appearance::setForWidget(this, appkit::Appearance::vibrantDark());
    visualEffectView_ = new LXBezelBackgroundView(*this);
    auto *layout = new QVBoxLayout(visualEffectView_);
    layout->setContentsMargins(0, 0, 0, 0);
    bezelView_ = new LXBezelView(visualEffectView_);
    layout->addWidget(bezelView_);
    setContentView(visualEffectView_);
    layoutIfNeeded();
}

void LXBezelWindow::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    visualEffectView_->update();
}

void LXBezelWindow::setBackgroundTint(appkit::Color tint) {
    backgroundTint_ = std::move(tint);
    visualEffectView_->update();
}

void LXBezelWindow::updateMaskImage() {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    // The rounded path is flattened to a polygon of whole points, because a widget mask is a
    // region of whole pixels.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void LXBezelWindow::resizeEvent(QResizeEvent *event) {
    // The base class handles the resize first, then the mask is cut again for the new size.
    appkit::Window::resizeEvent(event);
    updateMaskImage();
}

void LXBezelWindow::setMaximumContentSize(QSize size) {
    maximumContentSize_ = size;
}

void LXBezelWindow::layoutIfNeeded() {
    QSize size = bezelView_->sizeHint();
    const int minimum = static_cast<int>(minimumSide);
    // The limit applies first and the minimum second, so the minimum wins when the screen limit is
    // under 200 points. Example: a 1600 × 210 hint under a 1440 × 810 limit becomes 1440 × 210,
    // and a 150 × 100 hint becomes 200 × 200.
    if (maximumContentSize_)
        size = size.boundedTo(*maximumContentSize_);
    size = size.expandedTo(QSize(minimum, minimum));
    // Resizing only on a change avoids a needless resize event and another mask cut.
    if (size != this->size())
        resize(size);
    // The bezel view takes the full window size, which can be smaller than its hint when the limit
    // cut it down.
    bezelView_->setGeometry(QRect(QPoint(0, 0), size));
}

// As a function-local static, the controller and its window are made on the first call, and the
// language makes that happen only once.
const std::shared_ptr<LXBezelWindowController> &LXBezelWindowController::shared() {
    // Never released, also not at exit: the window goes with the application.
    static const auto *controller =
        new std::shared_ptr<LXBezelWindowController>(std::make_shared<LXBezelWindowController>());
    return *controller;
}

// The window must exist first: updateSizeConstraints reads its screen, and observeScreens uses it
// as the context object of every connection.
LXBezelWindowController::LXBezelWindowController() {
    setWindow(new LXBezelWindow);
    updateSizeConstraints();
    observeScreens();
}

LXBezelWindowController::~LXBezelWindowController() {
    // The connected lambdas capture this, and disconnecting them stops them from running once the
    // controller is gone.
    for (const QMetaObject::Connection &connection : screenConnections_)
        QObject::disconnect(connection);
    if (fadeTimer_)
        fadeTimer_->cancel();
}

LXBezelWindow *LXBezelWindowController::bezelWindow() {
    return static_cast<LXBezelWindow *>(window());
}

void LXBezelWindowController::observeScreens() {
    // Recomputes the limit on a change to any screen's geometry, on each added screen and on a
    // change of primary screen. A screen added later is also watched for its own geometry changes,
    // and every connection is kept so the destructor can cut it.
    const auto update = [this] { updateSizeConstraints(); };
    const auto watch = [this, update](QScreen *screen) {
        screenConnections_.push_back(QObject::connect(screen, &QScreen::geometryChanged, bezelWindow(), update));
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    screenConnections_.push_back(
        QObject::connect(qApp, &QGuiApplication::screenAdded, bezelWindow(), [update, watch](QScreen *screen) {
            watch(screen);
            update();
        }));
    screenConnections_.push_back(QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, bezelWindow(),
                                                  [update](QScreen *) { update(); }));
}

QRect LXBezelWindowController::screenGeometry() {
    // Tries the window's screen, then the primary screen, then the first one listed. With no
    // screen at all, the empty rectangle fails isValid and the callers do nothing.
    QScreen *screen = window()->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().front();
    return screen != nullptr ? screen->geometry() : QRect();
}

void LXBezelWindowController::updateSizeConstraints() {
    const QRect geometry = screenGeometry();
    if (geometry.isValid())
        updateSizeConstraints(geometry);
}

// Example: a 1920 × 1080 screen gives a 1440 × 810 limit, truncated to whole points. Only the
// limit is stored here; the window takes it at the next layoutIfNeeded.
void LXBezelWindowController::updateSizeConstraints(const QRect &screenGeometry) {
    // One limit, the current screen's: a move to a larger screen lets the bezel grow again.
    bezelWindow()->setMaximumContentSize(
        QSize(static_cast<int>(LXBezelWindow::maximumScreenFraction * screenGeometry.width()),
              static_cast<int>(LXBezelWindow::maximumScreenFraction * screenGeometry.height())));
}

void LXBezelWindowController::positionBezel(Position position) {
    const QRect geometry = screenGeometry();
    if (geometry.isValid())
        positionBezel(position, geometry);
}

void LXBezelWindowController::positionBezel(Position position, const QRect &screenGeometry) {
    appkit::Window *bezel = window();
    const QSize size = bezel->frame().size();
    // Example: a 400 × 210 bezel on a 1920 × 1080 screen at the origin gets x 760. Its y is 435
    // centred, 730 at the bottom (1080 − 140 − 210) and 140 at the top. Any value other than
    // center or bottom puts it at the top.
    const int x = screenGeometry.left() + (screenGeometry.width() - size.width()) / 2;
    int y = 0;
    switch (position) {
    case Position::center: y = screenGeometry.top() + (screenGeometry.height() - size.height()) / 2; break;
    case Position::bottom: y = screenGeometry.top() + screenGeometry.height() - edgeDistance - size.height(); break;
    default: y = screenGeometry.top() + edgeDistance; break;
    }
    // On Wayland the compositor places top-level windows; the request is made anyway.
    bezel->setFrame(QRect(QPoint(x, y), size));
}

void LXBezelWindowController::fadeTo(double alpha) {
    appkit::Window *bezel = window();
    const double from = bezel->alphaValue();
    // The pointer is weak, so a fade that ends after the controller is gone does nothing. A
    // controller not owned by a shared_ptr gets an empty weak pointer and never reaches
    // animationDidStop.
    const std::weak_ptr<appkit::WindowController> weak = weak_from_this();
    appkit::Animation::animate(
        bezel, [bezel, from, alpha](double progress) { bezel->setAlphaValue(from + (alpha - from) * progress); },
        [weak](bool finished) {
            if (const auto self = std::static_pointer_cast<LXBezelWindowController>(weak.lock()))
                self->animationDidStop(finished);
        });
}

void LXBezelWindowController::orderFrontWithFade(appkit::Object *sender) {
    // The window is ordered front before the fade so the rising opacity can be seen.
    window()->orderFront(sender);
    fadeTo(1.0);
}

void LXBezelWindowController::orderOutWithFade(appkit::Object *) {
    fadeTo(0.0);
}

void LXBezelWindowController::animationDidStop(bool finished) {
    // Both conditions are needed: a fade that stopped early, or one that leaves any opacity, keeps
    // the window on screen.
    if (finished && window()->alphaValue() == 0.0)
        window()->orderOut(this);
}

void LXBezelWindowController::hideBezel(double seconds) {
    // Any earlier schedule is cancelled first, so each call replaces it, and an interval rejected
    // below leaves only the cancellation.
    if (fadeTimer_)
        fadeTimer_->cancel();
    // Example: 1.5 s becomes 1500 ms. The !(seconds > 0) test also turns away NaN, and the
    // millisecond checks keep the int64 cast defined.
    const double milliseconds = std::trunc(seconds * 1000);
    // 2^63 is the first count that does not fit.
    if (!(seconds > 0) || !std::isfinite(milliseconds) || milliseconds >= 0x1p63)
        return;
    // The handler below takes shared_from_this, which throws unless the controller is owned by a
    // shared_ptr, as the one from shared() is.
    fadeTimer_ = dispatch::DispatchSource::makeTimerSource(dispatch::DispatchQueue::main());
    // One-shot: the repeat interval is never and the leeway is zero.
    fadeTimer_->schedule(dispatch::DispatchTime::now() +
                             dispatch::DispatchTimeInterval::milliseconds(static_cast<std::int64_t>(milliseconds)),
                         dispatch::DispatchTimeInterval::never(), dispatch::DispatchTimeInterval::nanoseconds(0));
    // Strong: the shared controller lives for the run.
    fadeTimer_->setEventHandler([self = std::static_pointer_cast<LXBezelWindowController>(shared_from_this())] {
        self->orderOutWithFade(nullptr);
    });
    fadeTimer_->resume();
}

// Order matters. The screen is set before the limit is recomputed, the limit before layoutIfNeeded
// applies it, and the layout before positionBezel, which centres by the frame's size. Ordering the
// window out and setting opacity 0 first makes the fade-in start from transparent.
void LXShowAudioProcessingOverloadBezel(QWidget *window) {
    const std::shared_ptr<LXBezelWindowController> &controller = LXBezelWindowController::shared();
    LXBezelWindow *bezel = controller->bezelWindow();
    if (bezel->isVisible())
        bezel->orderOut(nullptr);
    bezel->setAlphaValue(0);
    // On the window's screen, and no larger than that screen allows: the limits the bezel keeps are those of
    // the screen it was last on.
    if (QScreen *screen = window != nullptr ? window->screen() : nullptr; screen != nullptr)
        bezel->setScreen(screen);
    controller->updateSizeConstraints();
    bezel->bezelView()->setText("Audio Processing Overload");
    // Clearing any icon another caller left keeps the text centred instead of in the bottom band.
    bezel->bezelView()->setIcon(std::nullopt);
    bezel->bezelView()->setTextColor(LXBezelWindowController::errorTextColor());
    bezel->setBackgroundTint(LXBezelWindowController::errorTint());
    bezel->layoutIfNeeded();
    controller->positionBezel(LXBezelWindowController::Position::center);
    controller->orderFrontWithFade(nullptr);
    controller->hideBezel(1.5);
}
