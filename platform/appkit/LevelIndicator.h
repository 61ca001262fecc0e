#pragma once

#include "platform/appkit/Control.h"

#include <QWidget>

namespace appkit {

// A level indicator (NSLevelIndicator): a value between a minimum and a maximum drawn as a bar (continuous
// capacity), a row of cells (discrete capacity), green below the warning value, yellow from it, red from
// the critical value, or a row of stars (rating: one per unit, lit up to the value, as the table cells draw
// them). An editable one takes a click or a drag: the unit under the pointer (none left of the first
// star) becomes the value, and the action is sent when the button is released on a changed value. Main
// thread only.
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
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    QSize sizeHint() const override { return QSize(120, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor colorForValue(double value) const;
    // The number of units (stars or cells) and the width of one.
    int units() const;
    double unitWidth() const;
    double valueAt(double x) const;
    void paintStars(QPainter &painter);

    Style style_ = Style::continuousCapacity;
    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    double warning_ = 0;
    double critical_ = 0;
    bool editable_ = false;
    bool tracking_ = false;
    double valueAtPress_ = 0;
};

} // namespace appkit
