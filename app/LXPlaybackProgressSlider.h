#pragma once

#include "app/LXPlaybackProgressSliderCell.h"
#include "platform/appkit/Slider.h"

#include <QPointer>

class QTimer;

// The player status bar's position slider: a knobless bar drawn by its cell that grows to heightScale
// times its height while the pointer is over it and shrinks back when the pointer leaves, each in 15 steps
// of 1/60 s; a new hover starts from the height reached. A press sets the value where it lands and a drag
// follows the pointer; the action goes when the button is released (or while dragging, when continuous).
// Main thread only.
class LXPlaybackProgressSlider : public appkit::Slider {
public:
    static constexpr double heightScale = 1.25;
    static constexpr int animationSteps = 15;

    explicit LXPlaybackProgressSlider(QWidget *parent = nullptr);

    LXPlaybackProgressSliderCell &cell() { return cell_; }
    const LXPlaybackProgressSliderCell &cell() const { return cell_; }
    // Whether a height animation runs.
    bool isAnimating() const;

    void animateHeightScale(double target);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void moveTo(double x);

    LXPlaybackProgressSliderCell cell_;
    QPointer<QTimer> animatorTimer_;
};
