/*
 * Monotonic deadlines stored as unsigned nanosecond counts: now() reads std::chrono::steady_clock,
 * and distantFuture() holds detail::kForever. The operators move a time by a DispatchTimeInterval
 * through detail::advance. Subtraction negates the interval with detail::negated and reuses the
 * same addition, except that distantFuture comes back unchanged. Comparison is by the raw count
 * alone.
 */
#pragma once

#include "platform/dispatch/DispatchTimeInterval.h"
#include "platform/dispatch/detail/TimeArithmetic.h"

#include <chrono>
#include <compare>
#include <cstdint>

namespace dispatch {

// A point on the monotonic clock (CLOCK_MONOTONIC, which also times std::chrono::steady_clock), in
// nanoseconds. A host time in nanoseconds converts directly with DispatchTime(uptimeNanoseconds).
class DispatchTime {
public:
    // Explicit, so a bare integer never turns into a time without being wrapped on purpose.
    constexpr explicit DispatchTime(std::uint64_t uptimeNanoseconds) noexcept : nanoseconds_(uptimeNanoseconds) {}

    static DispatchTime now() noexcept {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        // duration_cast truncates to whole nanoseconds before the count is cast to unsigned.
        return DispatchTime(
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()));
    }
    static constexpr DispatchTime distantFuture() noexcept { return DispatchTime(detail::kForever); }

    constexpr std::uint64_t uptimeNanoseconds() const noexcept { return nanoseconds_; }
    // Only an exact match with kForever counts, not a time that is merely large.
    constexpr bool isDistantFuture() const noexcept { return nanoseconds_ == detail::kForever; }

    friend constexpr DispatchTime operator+(DispatchTime time, DispatchTimeInterval interval) noexcept {
        return DispatchTime(detail::advance(time.nanoseconds_, interval));
    }
    friend constexpr DispatchTime operator-(DispatchTime time, DispatchTimeInterval interval) noexcept {
        // Forever minus any interval stays forever instead of becoming a finite time.
        return time.isDistantFuture() ? time
                                      : DispatchTime(detail::advance(time.nanoseconds_, detail::negated(interval)));
    }
    // Fractional seconds go through detail::intervalFromSeconds; for example, time + 1.5 adds the
    // interval it makes for 1.5 seconds.
    friend DispatchTime operator+(DispatchTime time, double seconds) noexcept {
        return time + detail::intervalFromSeconds(seconds);
    }

    constexpr auto operator<=>(const DispatchTime &) const noexcept = default;

private:
    std::uint64_t nanoseconds_;
};

} // namespace dispatch
