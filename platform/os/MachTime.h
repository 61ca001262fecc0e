#pragma once

#include <cstdint>
#include <ctime>

// Host time: the monotonic clock (CLOCK_MONOTONIC) in nanoseconds, the timeline of every audio time
// stamp. It is also dispatch::DispatchTime's timeline, so DispatchTime(hostTime) is a deadline.

using kern_return_t = int;
inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;

struct mach_timebase_info_data_t {
    std::uint32_t numer;
    std::uint32_t denom;
};
using mach_timebase_info_t = mach_timebase_info_data_t *;

// Never fails and makes no call that may block; safe on a real-time thread.
inline std::uint64_t mach_absolute_time() noexcept {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// Host time units are nanoseconds: 1/1.
inline kern_return_t mach_timebase_info(mach_timebase_info_t info) noexcept {
    if (info == nullptr)
        return KERN_INVALID_ARGUMENT;
    info->numer = 1;
    info->denom = 1;
    return KERN_SUCCESS;
}
