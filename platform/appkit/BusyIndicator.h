#pragma once

#include <QTimer>
#include <QWidget>

namespace appkit {

// A spinning busy indicator (NSProgressIndicator in its spinning, indeterminate style): hidden while
// stopped unless told to show then. Main thread only.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_.isActive(); }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool displayed);

    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer timer_;
    int phase_ = 0;
    bool displayedWhenStopped_ = false;
};

} // namespace appkit
