#pragma once

#include "platform/appkit/Control.h"

#include <QWidget>

namespace appkit {

// A level indicator (NSLevelIndicator): a value between a minimum and a maximum drawn as a bar (continuous
// capacity) or a row of cells (discrete capacity), green below the warning value, yellow from it, red from
// the critical value. Not editable. Main thread only.
class LevelIndicator : public QWidget, public Control {
public:
    enum class Style : int { relevancy = 0, continuousCapacity = 1, discreteCapacity = 2, rating = 3 };

    explicit LevelIndicator(QWidget *parent = nullptr);

    Style levelIndicatorStyle() const { return style_; }
    void setLevelIndicatorStyle(Style style);
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    double minValue() const { return minimum_; }
    void setMinValue(double minimum);
    double maxValue() const { return maximum_; }
    void setMaxValue(double maximum);
    double warningValue() const { return warning_; }
    void setWarningValue(double value);
    double criticalValue() const { return critical_; }
    void setCriticalValue(double value);

    QSize sizeHint() const override { return QSize(120, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor colorForValue(double value) const;

    Style style_ = Style::continuousCapacity;
    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    double warning_ = 0;
    double critical_ = 0;
};

} // namespace appkit
