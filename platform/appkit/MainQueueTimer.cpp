/*
 * Runs a handler on the main queue through a dispatch timer source or, while a ManualTimers object
 * is installed, through an entry that object fires instead. start() always cancels first, so at
 * most one of source_ and manual_ is set at a time. A shared bool captured by the handler's lambda
 * records whether a one-shot run has happened, which is how isRunning() tells a fired one-shot
 * timer from a running one.
 */
#include "platform/appkit/MainQueueTimer.h"

#include "platform/appkit/ManualTimers.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchSourceTimer.h"
#include "platform/dispatch/DispatchTime.h"

namespace appkit {

namespace {

// An interval of exactly zero counts as one-shot: nanoseconds(0) gives false.
bool repeats(dispatch::DispatchTimeInterval interval) {
    return !interval.isNever() && interval.totalNanoseconds() > 0;
}

} // namespace

MainQueueTimer::MainQueueTimer(std::string name) : name_(std::move(name)) {}

MainQueueTimer::~MainQueueTimer() {
    cancel();
}

void MainQueueTimer::start(dispatch::DispatchTimeInterval firstDeadline, dispatch::DispatchTimeInterval interval,
                           dispatch::DispatchTimeInterval leeway, std::function<void()> handler) {
    // Cancelling first means the previous source or manual entry can never run the old handler
    // after the new schedule starts.
    cancel();
    if (ManualTimers *manual = ManualTimers::current()) {
        manual_ = manual->add(name_, firstDeadline, interval, leeway, std::move(handler));
        return;
    }
    // Held by both the lambda and pending_: cancel() resets pending_, but the lambda's copy keeps
    // the bool alive, so a run still writes to live memory.
    auto pending = std::make_shared<bool>(true);
    const bool once = !repeats(interval);
    source_ = dispatch::DispatchSource::makeTimerSource(dispatch::DispatchQueue::main());
    source_->setEventHandler([handler = std::move(handler), pending, once] {
        if (once)
            *pending = false;
        handler();
    });
    // A one-shot timer is scheduled with a `never` interval, so the source expires once.
    source_->schedule(dispatch::DispatchTime::now() + firstDeadline,
                      once ? dispatch::DispatchTimeInterval::never() : interval, leeway);
    pending_ = std::move(pending);
    // Resumed last, once the handler, schedule and pending_ are all in place.
    source_->resume();
}

void MainQueueTimer::cancel() {
    // Moved into a local first, so source_ is already empty whatever source->cancel() goes on to
    // do.
    if (const std::shared_ptr<dispatch::DispatchSourceTimer> source = std::move(source_))
        source->cancel();
    if (const std::shared_ptr<detail::ManualTimerEntry> entry = std::move(manual_)) {
        entry->cancelled = true;
        entry->handler.reset();
    }
    pending_.reset();
}

bool MainQueueTimer::isRunning() const {
    if (manual_)
        return !manual_->cancelled;
    // For a repeating timer pending_ stays true until cancel().
    return source_ && pending_ && *pending_;
}

} // namespace appkit
