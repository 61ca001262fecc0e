/*
 * Saturating arithmetic between unsigned nanosecond deadlines and signed intervals. Results clamp
 * to the deadline's range instead of wrapping, and kForever or never intervals stay never.
 */
#pragma once

#include "platform/dispatch/DispatchTimeInterval.h"

#include <cmath>
#include <cstdint>

namespace dispatch::detail {

// Deadlines are unsigned nanosecond counts on their clock; UINT64_MAX stands for "never".
inline constexpr std::uint64_t kForever = UINT64_MAX;

constexpr std::uint64_t advance(std::uint64_t base, DispatchTimeInterval interval) noexcept {
    if (base == kForever || interval.isNever()) {
        return kForever;
    }
    const std::int64_t delta = interval.totalNanoseconds();
    if (delta >= 0) {
        const auto step = static_cast<std::uint64_t>(delta);
        // Near the top, the sum stops at kForever - 1 so a finite deadline never becomes never.
        // For example, base kForever - 10 plus 20 ns gives kForever - 1.
        return step >= kForever - base ? kForever - 1 : base + step;
    }
    // Negating INT64_MIN would overflow int64_t, so its magnitude 2^63 is written out directly.
    // Stepping back past zero clamps to 0.
    const std::uint64_t back = delta == INT64_MIN ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(-delta);
    return back > base ? 0 : base - back;
}

// Seconds as a double (the `now() + 0.25` form); infinities and NaN give `never`.
inline DispatchTimeInterval intervalFromSeconds(double seconds) noexcept {
    if (std::isnan(seconds) || seconds >= 9.2e9) {
        return DispatchTimeInterval::never();
    }
    if (seconds <= -9.2e9) {
        return DispatchTimeInterval::nanoseconds(INT64_MIN);
    }
    return DispatchTimeInterval::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

inline constexpr DispatchTimeInterval negated(DispatchTimeInterval interval) noexcept {
    if (interval.isNever()) {
        return interval;
    }
    const std::int64_t n = interval.totalNanoseconds();
    return DispatchTimeInterval::nanoseconds(n == INT64_MIN ? INT64_MAX - 1 : -n);
}

} // namespace dispatch::detail
