/*
 * Turns pointer entry and exit into a timer-driven animation of the cell's height scale, and
 * left-button press, drag and release into slider positions. Painting is left to the cell, using
 * the bar rectangle it computes from the widget's bounds. Only one animation timer runs at a time,
 * held in animatorTimer_.
 */
#include "app/LXPlaybackProgressSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

LXPlaybackProgressSlider::LXPlaybackProgressSlider(QWidget *parent) : appkit::Slider(parent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

bool LXPlaybackProgressSlider::isAnimating() const {
    return animatorTimer_ != nullptr && animatorTimer_->isActive();
}

// Each tick moves the scale one fixed step toward the target and snaps to it once closer than a
// step. From 1.0 to 1.25 the step is 0.25 / 15 ≈ 0.0167 every 16 ms (1000 / 60 in integers), so
// about 15 ticks; leaving half-way at 1.125 gives a step of 0.125 / 15, again about 15 ticks.
// Deleting the running timer first keeps two timers from moving the scale at once.
void LXPlaybackProgressSlider::animateHeightScale(double target) {
    // A reversal half-way starts from the height reached.
    delete animatorTimer_.data();
    const double step = std::abs(target - cell_.heightScale()) / animationSteps;
    auto *timer = new QTimer(this);
    timer->setInterval(1000 / 60);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer, target, step] {
        const double current = cell_.heightScale();
        // The equality test ends a run whose step is zero, when the scale already stands at the
        // target.
        if (current == target || std::abs(current - target) < step) {
            cell_.setHeightScale(target);
            timer->stop();
            timer->deleteLater();
        } else {
            cell_.setHeightScale(current < target ? current + step : current - step);
        }
        update();
    });
    animatorTimer_ = timer;
    timer->start();
}

QSize LXPlaybackProgressSlider::sizeHint() const {
    return {160, 12};
}

QSize LXPlaybackProgressSlider::minimumSizeHint() const {
    return {20, 8};
}

void LXPlaybackProgressSlider::enterEvent(QEnterEvent *event) {
    event->accept();
    animateHeightScale(heightScale);
}

void LXPlaybackProgressSlider::leaveEvent(QEvent *event) {
    event->accept();
    animateHeightScale(1.0);
}

// Maps x across the widget's width onto the value range, clamped to its ends: width 200, x 50 and
// range 0 to 1000 give position 250. A zero width yields the minimum.
void LXPlaybackProgressSlider::moveTo(double x) {
    const double fraction = width() > 0 ? std::clamp(x / width(), 0.0, 1.0) : 0.0;
    setSliderPosition(static_cast<int>(std::lround(minimum() + fraction * (maximum() - minimum()))));
}

void LXPlaybackProgressSlider::mousePressEvent(QMouseEvent *event) {
    // Ignored events go on to the parent, as does a press while disabled.
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderDown(true);
    moveTo(event->position().x());
}

void LXPlaybackProgressSlider::mouseMoveEvent(QMouseEvent *event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    moveTo(event->position().x());
}

void LXPlaybackProgressSlider::mouseReleaseEvent(QMouseEvent *event) {
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    moveTo(event->position().x());
    // Sends the action of a slider that is not continuous.
    setSliderDown(false);
}

void LXPlaybackProgressSlider::paintEvent(QPaintEvent *event) {
    (void)event;
    QPainter painter(this);
    const QRectF bar = cell_.barRectFlipped(QRectF(rect()), true);
    cell_.drawBarInside(painter, bar, doubleValue(), minValue(), maxValue(), this);
    cell_.drawKnob(painter);
}
