#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace appkit_bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Median, 95th percentile and maximum of a set of times.
struct Spread {
    double median = 0;
    double p95 = 0;
    double max = 0;

    static Spread of(std::vector<double> times) {
        if (times.empty())
            return {};
        std::sort(times.begin(), times.end());
        auto at = [&](double fraction) { return times[static_cast<std::size_t>(fraction * (times.size() - 1))]; };
        return {at(0.5), at(0.95), times.back()};
    }
};

// Runs the block on the queue's own thread and waits for it (a sync from the main thread would run it on
// the main thread, where an apply replays at once).
template <typename Block>
void runOn(const std::shared_ptr<dispatch::DispatchQueue> &queue, Block block) {
    std::promise<void> done;
    queue->async([&] {
        block();
        done.set_value();
    });
    done.get_future().wait();
}

} // namespace appkit_bench
