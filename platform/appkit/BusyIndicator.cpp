/*
 * Draws a twelve-spoke spinner while a timer runs. Every 80 ms the timer's timeout moves phase_ on
 * by one spoke and asks for a repaint, and paintEvent fades each spoke by how far behind the phase
 * it lies. Whenever the animation is not running, visibility follows displayedWhenStopped_.
 */
#include "platform/appkit/BusyIndicator.h"

#include "platform/appkit/Color.h"

#include <QPainter>

#include <algorithm>

namespace appkit {

namespace {

constexpr int spokes = 12;

} // namespace

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent) {
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % spokes;
        update();
    });
    // The timer has not started yet, so the widget starts in its stopped look: hidden unless it is
    // meant to show while stopped.
    setVisible(displayedWhenStopped_);
}

void BusyIndicator::startAnimation() {
    timer_.start();
    show();
}

void BusyIndicator::stopAnimation() {
    timer_.stop();
    setVisible(displayedWhenStopped_);
}

void BusyIndicator::setDisplayedWhenStopped(bool displayed) {
    displayedWhenStopped_ = displayed;
    // While the indicator is animating it stays shown, and the new setting takes effect at the
    // next stopAnimation.
    if (!isAnimating())
        setVisible(displayed);
}

void BusyIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = Color::secondaryLabelColor().resolved(this);
    const float alpha = color.alphaF();
    QPen pen(color, std::max(1.5, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The spoke at the phase is the darkest; those behind it fade.
        const int age = (phase_ - spoke + spokes) % spokes;
        // With phase 3, spoke 3 has age 0 and keeps the colour's full alpha, spoke 2 has age 1 and
        // keeps 11/12 of it, and spoke 4 has age 11 and keeps 1/12.
        color.setAlphaF(alpha * (1.0f - static_cast<float>(age) / spokes));
        pen.setColor(color);
        painter.setPen(pen);
        // Each spoke points straight up from the centre, from a quarter to 0.45 of the shorter
        // side. Rotating 30 degrees after each one spreads the twelve round the circle.
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        painter.rotate(360.0 / spokes);
    }
}

} // namespace appkit
