#pragma once

#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/DispatchTimeInterval.h"
#include "platform/dispatch/DispatchWallTime.h"

#include <cstdint>
#include <memory>

namespace dispatch {

// A timer source (DispatchSource::makeTimerSource). It fires first at the deadline and then every
// `repeating` interval (`never`, zero or a negative interval: once). Expirations missed while a handler
// run was pending or running are merged into the next run; data() tells how many there were. Fires come
// at the deadline: the leeway is accepted for callers but not used to delay them.
class DispatchSourceTimer final : public DispatchSource {
    friend class DispatchSource;
    struct Token {
        explicit Token() = default;
    };

public:
    DispatchSourceTimer(Token, std::shared_ptr<DispatchQueue> queue);

    // Replaces any earlier schedule.
    void schedule(DispatchTime deadline, DispatchTimeInterval repeating = DispatchTimeInterval::never(),
                  DispatchTimeInterval leeway = DispatchTimeInterval::nanoseconds(0));
    void schedule(DispatchWallTime wallDeadline, DispatchTimeInterval repeating = DispatchTimeInterval::never(),
                  DispatchTimeInterval leeway = DispatchTimeInterval::nanoseconds(0));

    // Inside the event handler: the number of expirations this run stands for.
    unsigned long data() const noexcept { return currentData(); }

private:
    void activate() override;
    void setSchedule(bool wallClock, std::uint64_t deadline, DispatchTimeInterval repeating);
    // Hands the current schedule to the timer thread. Called with mutex_ held.
    void armLocked();
    void fired(std::uint64_t generation);

    bool scheduled_ = false;
    bool wallClock_ = false;
    std::uint64_t deadline_ = 0;
    // Nanoseconds between expirations; 0 for a timer that fires once.
    std::uint64_t interval_ = 0;
    // Advances with each schedule, so that expirations of an earlier schedule are ignored.
    std::uint64_t generation_ = 0;
};

} // namespace dispatch
