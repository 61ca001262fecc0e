/*
 * Turns a DispatchTime deadline into a condition-variable wait. A distant-future deadline waits
 * with no timeout, and any other deadline becomes a steady_clock time point.
 */
#pragma once

#include "platform/dispatch/DispatchTime.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>

namespace dispatch::detail {

// Waits on the condition until `done` holds or the deadline passes; answers `done()`.
template <typename Predicate>
bool waitUntil(std::condition_variable &condition, std::unique_lock<std::mutex> &lock, DispatchTime deadline,
               Predicate done) {
    if (deadline.isDistantFuture()) {
        condition.wait(lock, done);
        return true;
    }
    // The uptime is capped at INT64_MAX / 2 so that converting it to a signed count cannot
    // overflow.
    const std::chrono::steady_clock::time_point until{
        std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(
            std::min<std::uint64_t>(deadline.uptimeNanoseconds(), INT64_MAX / 2)))};
    return condition.wait_until(lock, until, done);
}

} // namespace dispatch::detail
