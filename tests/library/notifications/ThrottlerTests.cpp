/*
 * Checks QKThrottler, which runs blocks on a dispatch queue with at most one run per interval. The
 * first test shows that requests made inside the interval collapse so that only the latest one
 * runs. The second shows that a pending block still runs after the throttler that scheduled it is
 * released. Each block records its run under a mutex and notifies a condition variable, and the
 * test thread waits on that with a 30-second limit.
 */
#include "library/QKThrottler.h"

#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

TEST(QKThrottlerTest, TheLatestRequestReplacesThoseThatHaveNotBegun) {
    const auto queue = dispatch::DispatchQueue::create("org.lyrafon.Lyrafon.ThrottlerTest");
    const std::shared_ptr<QKThrottler> throttler = QKThrottler::create(queue);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> runs;
    const auto request = [&](int value) {
        throttler->throttle(0.3, [&, value] {
            std::lock_guard lock(mutex);
            runs.push_back(value);
            changed.notify_all();
        });
    };
    const auto waitForRuns = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return runs.size() >= count; });
    };

    // No block has run yet, so previousRun still reads 0.
    EXPECT_EQ(throttler->previousRun(), 0);
    request(1);
    ASSERT_TRUE(waitForRuns(1));
    const double firstRun = throttler->previousRun();
    EXPECT_GT(firstRun, 0);

    // Within the interval after the first run: all three are due together and only the last runs.
    request(2);
    request(3);
    request(4);
    ASSERT_TRUE(waitForRuns(2));
    // The second run comes at least about the 0.3-second interval after the first; 0.29 leaves
    // room for clock rounding.
    EXPECT_GE(throttler->previousRun() - firstRun, 0.29);
    // An empty sync block waits until every block queued before it has run, so a late run of 2 or
    // 3 would already be in runs.
    queue->sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(runs, (std::vector<int>{1, 4}));
}

TEST(QKThrottlerTest, APendingBlockRunsAfterItsThrottlerHasGone) {
    const auto queue = dispatch::DispatchQueue::create("org.lyrafon.Lyrafon.ThrottlerTest");
    std::mutex mutex;
    std::condition_variable changed;
    bool ran = false;
    {
        const std::shared_ptr<QKThrottler> throttler = QKThrottler::create(queue);
        // The first block is replaced by the second before either is due.
        throttler->throttle(0.1, [] {});
        throttler->throttle(0.1, [&] {
            std::lock_guard lock(mutex);
            ran = true;
            changed.notify_all();
        });
    }
    // The throttler went out of scope at the closing brace above, so only the queue still holds
    // the pending block.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return ran; }));
}

} // namespace
