/*
 * Tests work items. A delayed item cancelled before its time never runs its block, yet it counts
 * as finished and sends its notification. Replacing a pending delayed item leaves only the newest
 * to run. Cancelling a running item does not stop it. perform and sync run an item on the calling
 * thread, pass its exceptions to the caller and still mark it finished.
 */
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace dispatch;

namespace {

DispatchTime patience() {
    return DispatchTime::now() + DispatchTimeInterval::seconds(30);
}

} // namespace

TEST(DispatchWorkItem, ACancelledDelayedItemNeverRunsButStillFinishes) {
    auto queue = DispatchQueue::create("org.lyrafon.test.cancelled");
    std::atomic<bool> ran{false};
    auto item = DispatchWorkItem::create([&] { ran = true; });
    auto notified = DispatchSemaphore::create(0);
    item->notify(queue, [notified] { notified->signal(); });
    // Cancelled before its 20 ms delay, so the block is skipped when its time comes.
    queue->asyncAfter(DispatchTime::now() + DispatchTimeInterval::milliseconds(20), item);
    item->cancel();
    EXPECT_TRUE(item->isCancelled());
    // wait and notify still complete for a cancelled item.
    EXPECT_EQ(item->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_EQ(notified->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_FALSE(ran);
}

TEST(DispatchWorkItem, ReplacingAPendingItemRunsOnlyTheLastOne) {
    // The throttler's pattern: each request cancels the pending item and schedules a new one.
    auto queue = DispatchQueue::create("org.lyrafon.test.throttle");
    std::atomic<int> runs{0};
    std::atomic<int> lastRun{-1};
    std::shared_ptr<DispatchWorkItem> pending;
    // Each of the ten items is due 30 ms out, and each new one cancels the one before, so only the
    // item with i = 9 stays uncancelled.
    for (int i = 0; i < 10; ++i) {
        if (pending)
            pending->cancel();
        pending = DispatchWorkItem::create([&, i] {
            runs.fetch_add(1);
            lastRun = i;
        });
        queue->asyncAfter(DispatchTime::now() + DispatchTimeInterval::milliseconds(30), pending);
    }
    ASSERT_EQ(pending->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(lastRun, 9);
}

TEST(DispatchWorkItem, CancellingARunningItemLetsItFinish) {
    auto queue = DispatchQueue::create("org.lyrafon.test.running");
    auto started = DispatchSemaphore::create(0);
    auto proceed = DispatchSemaphore::create(0);
    std::atomic<bool> finished{false};
    auto item = DispatchWorkItem::create([&] {
        started->signal();
        proceed->wait();
        finished = true;
    });
    auto group = DispatchGroup::create();
    queue->async(group, item);
    ASSERT_EQ(started->wait(patience()), DispatchTimeoutResult::success);
    // The block is held on proceed, so cancel cannot end it and the item's wait runs out until
    // proceed is signalled.
    item->cancel();
    EXPECT_EQ(item->wait(DispatchTime::now() + DispatchTimeInterval::milliseconds(10)),
              DispatchTimeoutResult::timedOut);
    proceed->signal();
    EXPECT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_TRUE(finished);
}

TEST(DispatchWorkItem, PerformAndSyncRunOnTheCallerAndPassExceptionsOn) {
    int runs = 0;
    auto item = DispatchWorkItem::create([&] { ++runs; });
    item->perform();
    // sync with an item runs it on the caller, making the second of two runs.
    DispatchQueue::create("org.lyrafon.test.perform-item")->sync(item);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(item->wait(DispatchTime::now()), DispatchTimeoutResult::success);

    auto throwing = DispatchWorkItem::create([] { throw std::runtime_error("failed"); });
    // The exception reaches the caller, and the item still counts as done for wait.
    EXPECT_THROW(throwing->perform(), std::runtime_error);
    EXPECT_EQ(throwing->wait(DispatchTime::now()), DispatchTimeoutResult::success);
}
