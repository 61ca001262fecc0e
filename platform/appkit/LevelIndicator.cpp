/*
 * Draws a value between a minimum and a maximum as a bar, a row of cells or a row of stars. In the
 * editable case it also turns presses, drags and releases into a new value. Every setter stores
 * its field and repaints. The mouse handlers share the tracking flag and convert the pointer
 * position to a value through units, unitWidth and valueAt.
 */
#include "platform/appkit/LevelIndicator.h"

#include "platform/appkit/Color.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace appkit {

LevelIndicator::LevelIndicator(QWidget *parent) : QWidget(parent), Control(static_cast<QWidget &>(*this)) {}

void LevelIndicator::setLevelIndicatorStyle(Style style) {
    style_ = style;
    update();
}

void LevelIndicator::setDoubleValue(double value) {
    value_ = value;
    update();
}

void LevelIndicator::setMinValue(double minimum) {
    minimum_ = minimum;
    update();
}

void LevelIndicator::setMaxValue(double maximum) {
    maximum_ = maximum;
    update();
}

void LevelIndicator::setWarningValue(double value) {
    warning_ = value;
    update();
}

void LevelIndicator::setCriticalValue(double value) {
    critical_ = value;
    update();
}

void LevelIndicator::setEditable(bool editable) {
    editable_ = editable;
    // Click focus only while editable, so a read-only indicator never takes focus.
    setFocusPolicy(editable ? Qt::ClickFocus : Qt::NoFocus);
}

int LevelIndicator::units() const {
    // The range rounded to whole units, at least one. For example, 0 to 5 gives 5, and 0 to 0.3
    // rounds to 0 and so gives 1.
    return std::max(1, static_cast<int>(std::lround(maximum_ - minimum_)));
}

double LevelIndicator::unitWidth() const {
    if (style_ == Style::rating)
        return std::min(static_cast<double>(height()) - 2, 14.0) + 1;
    return static_cast<double>(width()) / units();
}

double LevelIndicator::valueAt(double x) const {
    if (x < unitWidth() / 4)
        return minimum_;
    // Example with unit width 15, minimum 0, maximum 5: x 3 is under a quarter unit (3.75) and
    // gives 0, x 20 gives ceil(1.33) = 2, and x 100 gives 7, clamped to 5.
    return std::clamp(minimum_ + std::ceil(x / unitWidth()), minimum_, maximum_);
}

void LevelIndicator::mousePressEvent(QMouseEvent *event) {
    // Non-editable, disabled or non-left presses go to QWidget, and tracking never starts.
    if (!editable_ || !isEnabled() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    tracking_ = true;
    valueAtPress_ = value_;
    setDoubleValue(valueAt(event->position().x()));
    event->accept();
}

void LevelIndicator::mouseMoveEvent(QMouseEvent *event) {
    // Moves without a press that started tracking are passed on unchanged.
    if (!tracking_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setDoubleValue(valueAt(event->position().x()));
    event->accept();
}

void LevelIndicator::mouseReleaseEvent(QMouseEvent *event) {
    if (!tracking_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    tracking_ = false;
    setDoubleValue(valueAt(event->position().x()));
    event->accept();
    // A click on the value already shown picks it again: AppKit sends the action for every click.
    sendAction();
}

void LevelIndicator::paintStars(QPainter &painter) {
    // Each slot is unitWidth wide, one pixel of which is spacing.
    const double size = unitWidth() - 1;
    QFont starFont = font();
    starFont.setPixelSize(std::max(1, static_cast<int>(size)));
    painter.setFont(starFont);
    const double value = std::clamp(value_, minimum_, maximum_) - minimum_;
    QColor lit = Color::labelColor().resolved(this);
    if (!isEnabled())
        lit = Color::tertiaryLabelColor().resolved(this);
    for (int slot = 0; slot < units(); ++slot) {
        QColor color = lit;
        // A star is lit when its whole unit is within the value. With value 2.5, stars 1 and 2 are
        // lit and star 3 is dimmed. The 1e-9 keeps a value of exactly 3 from dimming the third
        // star.
        if (slot + 1 > value + 1e-9)
            color.setAlphaF(0.2f);
        painter.setPen(color);
        painter.drawText(QRectF(slot * (size + 1), 0, size + 1, height()), Qt::AlignCenter, QString(QChar(0x2605)));
    }
}

QColor LevelIndicator::colorForValue(double value) const {
    // Thresholds only count when set above the minimum, as in AppKit.
    if (critical_ > minimum_ && value >= critical_)
        return Color::systemRedColor().resolved(this);
    if (warning_ > minimum_ && value >= warning_)
        return Color::systemYellowColor().resolved(this);
    // The fixed fill below both thresholds.
    return QColor(0x34, 0xc7, 0x59);
}

void LevelIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (style_ == Style::rating) {
        paintStars(painter);
        return;
    }
    // A half-pixel inset puts the antialiased edges on pixel boundaries.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double span = maximum_ - minimum_;
    // A range of zero or less draws an empty bar instead of dividing by zero.
    const double fraction = span > 0 ? std::clamp((value_ - minimum_) / span, 0.0, 1.0) : 0.0;
    const QColor track = Color::quaternaryLabelColor().resolved(this);
    const QColor fill = colorForValue(value_);
    // With a range of zero or less, discrete capacity falls through to the continuous bar. So does
    // relevancy, as does any style other than rating and discrete capacity.
    if (style_ == Style::discreteCapacity && span > 0) {
        const int cells = std::max(1, static_cast<int>(std::lround(span)));
        const double width = bounds.width() / cells;
        for (int cell = 0; cell < cells; ++cell) {
            const QRectF box(bounds.left() + cell * width + 1, bounds.top(), width - 2, bounds.height());
            const bool lit = minimum_ + cell + 1 <= value_ + 1e-9;
            // Each cell takes the colour of its own upper value. For example, with range 0 to 5,
            // warning 3 and value 4, cells 1 and 2 are green, cells 3 and 4 are yellow, and cell 5
            // shows the track.
            painter.fillRect(box, lit ? colorForValue(minimum_ + cell + 1) : track);
        }
        return;
    }
    QPainterPath whole;
    whole.addRoundedRect(bounds, 3, 3);
    painter.fillPath(whole, track);
    // Clipping to the rounded track makes the fill's ends follow its corners.
    painter.setClipPath(whole);
    painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width() * fraction, bounds.height()), fill);
}

} // namespace appkit
