/*
 * Timer source. schedule() records a deadline on the monotonic or wall clock plus an interval.
 * armLocked() hands a callback for that deadline to the shared timer thread only once the source
 * is both scheduled and resumed. Each fire of a repeating timer re-arms for the next deadline and
 * delivers an expiration count, which the base class adds up.
 */
#include "platform/dispatch/DispatchSourceTimer.h"

#include "platform/dispatch/detail/Timers.h"

namespace dispatch {

DispatchSourceTimer::DispatchSourceTimer(Token, std::shared_ptr<DispatchQueue> queue)
    : DispatchSource(std::move(queue), Merge::add) {}

// The leeway argument is ignored.
void DispatchSourceTimer::schedule(DispatchTime deadline, DispatchTimeInterval repeating, DispatchTimeInterval) {
    setSchedule(false, deadline.uptimeNanoseconds(), repeating);
}

void DispatchSourceTimer::schedule(DispatchWallTime wallDeadline, DispatchTimeInterval repeating,
                                   DispatchTimeInterval) {
    setSchedule(true, wallDeadline.nanosecondsSince1970(), repeating);
}

void DispatchSourceTimer::setSchedule(bool wallClock, std::uint64_t deadline, DispatchTimeInterval repeating) {
    std::lock_guard lock(mutex_);
    scheduled_ = true;
    wallClock_ = wallClock;
    deadline_ = deadline;
    interval_ = repeating.isNever() || repeating.totalNanoseconds() <= 0
                    ? 0
                    : static_cast<std::uint64_t>(repeating.totalNanoseconds());
    // Bumping the generation turns callbacks armed by earlier schedules into no-ops in fired().
    ++generation_;
    armLocked();
}

void DispatchSourceTimer::activate() {
    std::lock_guard lock(mutex_);
    armLocked();
}

void DispatchSourceTimer::armLocked() {
    if (!scheduled_ || isCancelled() || !isActiveLocked())
        return;
    // The callback holds only a weak pointer, so a pending fire does not keep a dropped timer
    // alive.
    std::weak_ptr<DispatchSourceTimer> weak = std::static_pointer_cast<DispatchSourceTimer>(shared_from_this());
    detail::Timers::shared().schedule(wallClock_ ? detail::Timers::Clock::wall : detail::Timers::Clock::monotonic,
                                      deadline_, [weak, generation = generation_] {
                                          if (auto timer = weak.lock())
                                              timer->fired(generation);
                                      });
}

void DispatchSourceTimer::fired(std::uint64_t generation) {
    unsigned long expirations = 1;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || isCancelled())
            return;
        if (interval_ == 0) {
            // A one-shot timer stops here, so armLocked will not arm it again.
            scheduled_ = false;
        } else {
            const std::uint64_t now =
                wallClock_ ? DispatchWallTime::now().nanosecondsSince1970() : DispatchTime::now().uptimeNanoseconds();
            // With deadline 100, interval 10 and now 125, expirations become 1 + 25/10 = 3 and the
            // next deadline 130, the first one after now.
            if (now > deadline_)
                expirations += (now - deadline_) / interval_;
            deadline_ += expirations * interval_;
            armLocked();
        }
    }
    deliver(expirations);
}

} // namespace dispatch
