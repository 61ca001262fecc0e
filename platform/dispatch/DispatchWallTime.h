/*
 * Wall-clock deadlines stored as unsigned nanoseconds since 1970, read from
 * std::chrono::system_clock. They mirror DispatchTime: distantFuture() holds detail::kForever, the
 * operators shift a time through detail::advance, and subtraction negates the interval except on
 * distantFuture, which stays put. Comparison is by the raw count.
 */
#pragma once

#include "platform/dispatch/DispatchTimeInterval.h"
#include "platform/dispatch/detail/TimeArithmetic.h"

#include <chrono>
#include <compare>
#include <cstdint>

namespace dispatch {

// A point on the wall clock (CLOCK_REALTIME) in nanoseconds since 1970: a deadline that follows changes of
// the system's date and time.
class DispatchWallTime {
public:
    constexpr explicit DispatchWallTime(std::uint64_t nanosecondsSince1970) noexcept
        : nanoseconds_(nanosecondsSince1970) {}

    static DispatchWallTime now() noexcept {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
        // The field is unsigned, so a system clock set before 1970 (a negative count) is clamped
        // to 0 instead of wrapping to a huge value.
        return DispatchWallTime(count < 0 ? 0 : static_cast<std::uint64_t>(count));
    }
    static constexpr DispatchWallTime distantFuture() noexcept { return DispatchWallTime(detail::kForever); }

    constexpr std::uint64_t nanosecondsSince1970() const noexcept { return nanoseconds_; }
    constexpr bool isDistantFuture() const noexcept { return nanoseconds_ == detail::kForever; }

    friend constexpr DispatchWallTime operator+(DispatchWallTime time, DispatchTimeInterval interval) noexcept {
        return DispatchWallTime(detail::advance(time.nanoseconds_, interval));
    }
    friend constexpr DispatchWallTime operator-(DispatchWallTime time, DispatchTimeInterval interval) noexcept {
        // A forever deadline stays forever when an interval is taken from it.
        return time.isDistantFuture() ? time
                                      : DispatchWallTime(detail::advance(time.nanoseconds_, detail::negated(interval)));
    }
    // Seconds as a double go through detail::intervalFromSeconds before the addition.
    friend DispatchWallTime operator+(DispatchWallTime time, double seconds) noexcept {
        return time + detail::intervalFromSeconds(seconds);
    }

    // Defaulted on the single field, so order is that of nanoseconds since 1970.
    constexpr auto operator<=>(const DispatchWallTime &) const noexcept = default;

private:
    std::uint64_t nanoseconds_;
};

} // namespace dispatch
