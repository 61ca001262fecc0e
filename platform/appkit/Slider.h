#pragma once

#include "platform/appkit/Control.h"

#include <QSlider>

namespace appkit {

// A slider (NSSlider) with a double value between a minimum and a maximum. A continuous slider sends its
// action while the knob moves, another one when the user lets go (or after a click or key). Values set by
// code send nothing. Subclasses draw their own bar by overriding paintEvent. Main thread only.
class Slider : public QSlider, public Control {
public:
    explicit Slider(QWidget *parent = nullptr);

    double doubleValue() const;
    void setDoubleValue(double value);
    double minValue() const { return minimum_; }
    void setMinValue(double minimum);
    double maxValue() const { return maximum_; }
    void setMaxValue(double maximum);
    bool isVertical() const { return orientation() == Qt::Vertical; }
    void setVertical(bool vertical) { setOrientation(vertical ? Qt::Vertical : Qt::Horizontal); }
    void setNumberOfTickMarks(int count);

protected:
    bool event(QEvent *event) override;

private:
    // The steps of the underlying integer slider over the range.
    static constexpr int resolution = 100000;
    void moved();

    double minimum_ = 0.0;
    double maximum_ = 1.0;
    bool settingValue_ = false;
};

} // namespace appkit
