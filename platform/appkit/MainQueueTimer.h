#pragma once

#include "platform/dispatch/DispatchTimeInterval.h"

#include <functional>
#include <memory>
#include <string>

namespace dispatch {
class DispatchSourceTimer;
}

namespace appkit {

namespace detail {
struct ManualTimerEntry;
}

// A repeating timer that runs its handler on the main queue: a dispatch timer source on
// DispatchQueue::main(), scheduled with a first deadline (from the moment of start), an interval and a
// leeway. Starting again replaces the running schedule and handler; cancel(), a restart or the timer's
// destruction stops it, and no handler run begins after that (a run in progress, which may itself cancel,
// restart or destroy its timer, finishes). So a handler never outlives the owner that holds the timer.
//
// While a ManualTimers object exists, every timer started is one that the test fires through it instead
// (ManualTimers.h). Main thread only.
class MainQueueTimer {
public:
    // The name tells the timer apart in tests (ManualTimers::isRunning); it does nothing else.
    explicit MainQueueTimer(std::string name = {});
    ~MainQueueTimer();
    MainQueueTimer(const MainQueueTimer &) = delete;
    MainQueueTimer &operator=(const MainQueueTimer &) = delete;

    // A `never` or non-positive interval fires once.
    void start(dispatch::DispatchTimeInterval firstDeadline, dispatch::DispatchTimeInterval interval,
               dispatch::DispatchTimeInterval leeway, std::function<void()> handler);
    void cancel();
    // Started, not cancelled, and (for a one-shot timer) not fired yet.
    bool isRunning() const;
    const std::string &name() const { return name_; }

private:
    std::string name_;
    std::shared_ptr<dispatch::DispatchSourceTimer> source_;
    std::shared_ptr<detail::ManualTimerEntry> manual_;
    // Cleared by a one-shot timer's run, so that isRunning() tells.
    std::shared_ptr<bool> pending_;
};

} // namespace appkit
