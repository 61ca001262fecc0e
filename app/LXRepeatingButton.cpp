/*
 * Tracks one press through isMouseInside_ and isRepeating_. mouseDown starts the delay timer,
 * whose firing calls startRepeating; that sends the repeating action at once and then on the
 * repeat timer. mouseDragged pauses or resumes as the pointer crosses the edge, and mouseUp sends
 * the ordinary action only when the press ends inside before repetition began. Every start goes
 * through stopTimer first, so at most one of the two timers is pending.
 */
#include "app/LXRepeatingButton.h"

#include "platform/dispatch/DispatchTimeInterval.h"

#include <cmath>

namespace {

// Rounds to whole nanoseconds: the default 0.33 s becomes 330000000 ns, and 0.15 s becomes
// 150000000 ns.
dispatch::DispatchTimeInterval interval(double seconds) {
    return dispatch::DispatchTimeInterval::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

// Lets each timer fire up to 5 ms late.
const dispatch::DispatchTimeInterval leeway = dispatch::DispatchTimeInterval::milliseconds(5);

} // namespace

LXRepeatingButton::LXRepeatingButton(QWidget *parent) : appkit::Button(parent) {}

LXRepeatingButton::~LXRepeatingButton() = default;

LXRepeatingButton *LXRepeatingButton::withImage(const appkit::Image &image, appkit::Object *target,
                                                appkit::Selector action) {
    auto *button = new LXRepeatingButton;
    button->setImage(image);
    button->setTarget(target);
    button->setAction(std::move(action));
    return button;
}

void LXRepeatingButton::mouseDown(const appkit::Event &) {
    if (!isEnabled())
        return;
    highlight(true);
    isMouseInside_ = true;
    // Resetting here makes each press start with the full delay, even after an earlier press that
    // repeated.
    isRepeating_ = false;
    scheduleInitialDelay();
}

void LXRepeatingButton::mouseDragged(const appkit::Event &event) {
    // The event gives window coordinates; mapFrom turns them into the button's own coordinates
    // before they are tested against rect().
    QPoint location = event.locationInWindow().toPoint();
    if (QWidget *window = event.window())
        location = mapFrom(window, location);
    const bool inside = rect().contains(location);
    if (inside == isMouseInside_)
        return;
    isMouseInside_ = inside;
    highlight(inside);
    // Leaving cancels both timers but keeps isRepeating_. Coming back before repetition restarts
    // the whole delay; coming back after it sends one repeating action at once.
    if (!inside)
        stopTimer();
    else if (!isRepeating_)
        scheduleInitialDelay();
    else
        startRepeating();
}

void LXRepeatingButton::mouseUp(const appkit::Event &) {
    // Read before the reset below: a release outside the button, or after any repetition, sends no
    // action.
    const bool wasInside = isMouseInside_;
    const bool wasRepeating = isRepeating_;
    highlight(false);
    isMouseInside_ = false;
    stopTimer();
    if (!wasRepeating && wasInside)
        sendAction(action(), target());
}

void LXRepeatingButton::viewWillMoveToWindow(appkit::Window *window) {
    appkit::Button::viewWillMoveToWindow(window);
    // Cancels a pending delay or repetition when the button changes window.
    stopTimer();
}

void LXRepeatingButton::scheduleInitialDelay() {
    stopTimer();
    // The timer goes with the button, so its handler never runs for a button that is gone.
    delayTimer_.start(interval(initialDelay_), dispatch::DispatchTimeInterval::never(), leeway,
                      [this] { startRepeating(); });
}

void LXRepeatingButton::startRepeating() {
    isRepeating_ = true;
    stopTimer();
    sendAction(repeatingAction_, target());
    // The direct send above counts as the first; with 0.15 s the timer then sends at 0.15 s, 0.30
    // s and so on after the delay ends.
    repeatTimer_.start(interval(repeatInterval_), interval(repeatInterval_), leeway,
                       [this] { sendAction(repeatingAction_, target()); });
}

void LXRepeatingButton::stopTimer() {
    delayTimer_.cancel();
    repeatTimer_.cancel();
}
