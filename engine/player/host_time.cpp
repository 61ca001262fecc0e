/*
 * Reads the host clock and converts its ticks to and from nanoseconds through the system timebase,
 * which a function-local static reads once. Conversions widen to 128 bits so the multiply cannot
 * overflow before the divide.
 */
#include "engine/player/host_time.h"

#include "platform/foundation/Assertion.h"
#include "platform/os/MachTime.h"

namespace kmr::host_time {

namespace {

const mach_timebase_info_data_t &Timebase() noexcept {
    static const mach_timebase_info_data_t timebase = [] {
        mach_timebase_info_data_t info{};
        const kern_return_t kr = mach_timebase_info(&info);
        NSAssert(kr == KERN_SUCCESS, "kr == KERN_SUCCESS");
        return info;
    }();
    return timebase;
}

} // namespace

std::uint64_t current() noexcept {
    return mach_absolute_time();
}

std::uint64_t to_nanoseconds(std::uint64_t ticks) noexcept {
    const auto &timebase = Timebase();
    if (timebase.numer == timebase.denom)
        return ticks;
    // The quotient is truncated: with a timebase of 125/3, 3 ticks give 3 × 125 / 3 = 125 ns, and
    // 1 tick gives 41 ns rather than 41.67.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ticks) * timebase.numer / timebase.denom);
}

std::uint64_t from_nanoseconds(std::uint64_t nanoseconds) noexcept {
    const auto &timebase = Timebase();
    if (timebase.numer == timebase.denom)
        return nanoseconds;
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(nanoseconds) * timebase.denom / timebase.numer);
}

} // namespace kmr::host_time
