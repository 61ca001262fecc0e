#pragma once

#include "platform/dispatch/DispatchTimeInterval.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace appkit {

namespace detail {

// One started MainQueueTimer as ManualTimers keeps it: due times on the manual clock, in nanoseconds.
struct ManualTimerEntry {
    std::string name;
    std::int64_t due = 0;
    // 0 for a timer that fires once.
    std::int64_t interval = 0;
    dispatch::DispatchTimeInterval leeway = dispatch::DispatchTimeInterval::nanoseconds(0);
    std::shared_ptr<const std::function<void()>> handler;
    std::uint64_t order = 0;
    bool cancelled = false;
};

} // namespace detail

// The test seam of MainQueueTimer (and so of CycleTimer): while an object of this class exists, every timer
// started fires only when the test advances the manual clock, synchronously inside advance(), in the order
// of the due times (timers due at the same moment in the order they were started), each as often as its
// schedule says it expires within the span. No sleeping, no main queue turn. Timers started before it
// existed keep running on the main queue; timers it holds stop firing once it is gone. One at a time; main
// thread only.
class ManualTimers {
public:
    ManualTimers();
    ~ManualTimers();
    ManualTimers(const ManualTimers &) = delete;
    ManualTimers &operator=(const ManualTimers &) = delete;

    // The installed one, or null: for MainQueueTimer.
    static ManualTimers *current();

    // Moves the manual clock on by the span, firing what falls due up to and including its end; a zero
    // span fires what is due now (the timers started with a zero first deadline). Handlers may start, cancel
    // or destroy timers: a timer started meanwhile is due from the moment of the clock at which it started.
    // Answers the number of handler runs.
    std::size_t advance(dispatch::DispatchTimeInterval span);
    std::size_t fireDue() { return advance(dispatch::DispatchTimeInterval::nanoseconds(0)); }

    // The timers running now (started, not cancelled, not a fired one-shot timer), in the order of start.
    struct Running {
        std::string name;
        dispatch::DispatchTimeInterval nextFireIn;
        dispatch::DispatchTimeInterval interval;
        dispatch::DispatchTimeInterval leeway;
    };
    std::vector<Running> running() const;
    // The number of running timers of that name.
    std::size_t runningCount(const std::string &name) const;
    bool isRunning(const std::string &name) const { return runningCount(name) > 0; }

    // For MainQueueTimer.
    std::shared_ptr<detail::ManualTimerEntry> add(std::string name, dispatch::DispatchTimeInterval firstDeadline,
                                                  dispatch::DispatchTimeInterval interval,
                                                  dispatch::DispatchTimeInterval leeway, std::function<void()> handler);

private:
    std::int64_t now_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<detail::ManualTimerEntry>> entries_;
};

} // namespace appkit
