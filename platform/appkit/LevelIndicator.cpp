#include "platform/appkit/LevelIndicator.h"

#include "platform/appkit/Color.h"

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

QColor LevelIndicator::colorForValue(double value) const {
    // Thresholds only count when set above the minimum, as in AppKit.
    if (critical_ > minimum_ && value >= critical_)
        return Color::systemRedColor().resolved(this);
    if (warning_ > minimum_ && value >= warning_)
        return Color::systemYellowColor().resolved(this);
    return QColor(0x34, 0xc7, 0x59);
}

void LevelIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double span = maximum_ - minimum_;
    const double fraction = span > 0 ? std::clamp((value_ - minimum_) / span, 0.0, 1.0) : 0.0;
    const QColor track = Color::quaternaryLabelColor().resolved(this);
    const QColor fill = colorForValue(value_);
    if (style_ == Style::discreteCapacity && span > 0) {
        const int cells = std::max(1, static_cast<int>(std::lround(span)));
        const double width = bounds.width() / cells;
        for (int cell = 0; cell < cells; ++cell) {
            const QRectF box(bounds.left() + cell * width + 1, bounds.top(), width - 2, bounds.height());
            const bool lit = minimum_ + cell + 1 <= value_ + 1e-9;
            painter.fillRect(box, lit ? colorForValue(minimum_ + cell + 1) : track);
        }
        return;
    }
    QPainterPath whole;
    whole.addRoundedRect(bounds, 3, 3);
    painter.fillPath(whole, track);
    painter.setClipPath(whole);
    painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width() * fraction, bounds.height()), fill);
}

} // namespace appkit
