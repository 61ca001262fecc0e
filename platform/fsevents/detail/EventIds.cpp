#include "platform/fsevents/detail/EventIds.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace fsevents::detail {

namespace {

constexpr std::uint64_t kSinceNow = ~std::uint64_t{0};

std::atomic<std::uint64_t> lastIssued{0};

std::uint64_t microsecondsSince1970() noexcept {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

} // namespace

std::uint64_t issueEventId(std::uint64_t floor) noexcept {
    // Since-now as a floor means "nothing to stay above"; a floor just below since-now leaves no room, and
    // the id then stays below it rather than wrapping to 0.
    const std::uint64_t minimum = floor == kSinceNow ? 1 : std::min(floor + 1, kSinceNow - 1);
    std::uint64_t last = lastIssued.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint64_t id = std::min(std::max({microsecondsSince1970(), last + 1, minimum}), kSinceNow - 1);
        if (lastIssued.compare_exchange_weak(last, id, std::memory_order_relaxed))
            return id;
    }
}

std::uint64_t currentEventId() noexcept {
    const std::uint64_t last = lastIssued.load(std::memory_order_relaxed);
    return std::min(std::max(microsecondsSince1970(), last + 1), kSinceNow - 1);
}

} // namespace fsevents::detail
