#pragma once

#include "platform/appkit/Button.h"
#include "platform/appkit/MainQueueTimer.h"

#include <string>

// A push button that sends its action on a short click and, while held down, its repeating action: once
// when the initial delay is over and then at each interval, and no ordinary action at release. It tracks
// the mouse itself (Qt's auto-repeat would also fire the click): dragging out stops the repetition, coming
// back in starts the delay again or, once repeating, sends one repeating action at once. Main thread only.
class LXRepeatingButton : public appkit::Button {
public:
    explicit LXRepeatingButton(QWidget *parent = nullptr);
    ~LXRepeatingButton() override;

    static LXRepeatingButton *withImage(const appkit::Image &image, appkit::Object *target, appkit::Selector action);

    double initialDelay() const { return initialDelay_; }
    void setInitialDelay(double seconds) { initialDelay_ = seconds; }
    double repeatInterval() const { return repeatInterval_; }
    void setRepeatInterval(double seconds) { repeatInterval_ = seconds; }
    // Empty sends nothing while held.
    const appkit::Selector &repeatingAction() const { return repeatingAction_; }
    void setRepeatingAction(appkit::Selector action) { repeatingAction_ = std::move(action); }
    bool isRepeating() const { return isRepeating_; }
    bool isMouseInside() const { return isMouseInside_; }

    void mouseDown(const appkit::Event &event) override;
    void mouseDragged(const appkit::Event &event) override;
    void mouseUp(const appkit::Event &event) override;
    void viewWillMoveToWindow(appkit::Window *window) override;

    // The names of the two timers, for tests that fire them.
    static constexpr const char *initialDelayTimerName = "LXRepeatingButton.initialDelay";
    static constexpr const char *repeatTimerName = "LXRepeatingButton.repeat";

private:
    void scheduleInitialDelay();
    void startRepeating();
    void stopTimer();

    double initialDelay_ = 0.33;
    double repeatInterval_ = 0.15;
    appkit::Selector repeatingAction_;
    // One for each phase, so that tests tell a pending delay from a repetition.
    appkit::MainQueueTimer delayTimer_{initialDelayTimerName};
    appkit::MainQueueTimer repeatTimer_{repeatTimerName};
    bool isRepeating_ = false;
    bool isMouseInside_ = false;
};
