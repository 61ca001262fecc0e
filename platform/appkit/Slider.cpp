#include "platform/appkit/Slider.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

namespace appkit {

Slider::Slider(QWidget *parent) : QSlider(Qt::Horizontal, parent), Control(static_cast<QWidget &>(*this)) {
    setFocusPolicy(Qt::TabFocus);
    setRange(0, resolution);
    // A click in the track beside the knob moves it by a page: a tenth of the range, a step that shows (Qt's
    // default page of ten steps is a ten-thousandth here).
    setPageStep(resolution / 10);
    QObject::connect(this, &QAbstractSlider::valueChanged, this, [this] { moved(); });
    QObject::connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        if (!isContinuous())
            sendAction();
    });
}

double Slider::doubleValue() const {
    return minimum_ + (maximum_ - minimum_) * static_cast<double>(value()) / resolution;
}

void Slider::setDoubleValue(double value) {
    settingValue_ = true;
    const double span = maximum_ - minimum_;
    const double fraction = span > 0 ? std::clamp((value - minimum_) / span, 0.0, 1.0) : 0.0;
    setValue(static_cast<int>(std::lround(fraction * resolution)));
    settingValue_ = false;
}

void Slider::setMinValue(double minimum) {
    const double current = doubleValue();
    minimum_ = minimum;
    setDoubleValue(current);
}

void Slider::setMaxValue(double maximum) {
    const double current = doubleValue();
    maximum_ = maximum;
    setDoubleValue(current);
}

void Slider::setNumberOfTickMarks(int count) {
    setTickPosition(count > 0 ? QSlider::TicksBelow : QSlider::NoTicks);
    setTickInterval(count > 1 ? resolution / (count - 1) : 0);
}

void Slider::moved() {
    if (settingValue_)
        return;
    // While the knob is dragged only a continuous slider speaks; a click or a key ends at once.
    if (isSliderDown() && !isContinuous())
        return;
    sendAction();
}

bool Slider::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        noteParentChange();
    return QSlider::event(event);
}

} // namespace appkit
