/*
 * Tests the counting semaphore in five ways. A timed wait runs out while the count is zero, and
 * one signal lets through one later wait. A start value of two bounds how many threads are past
 * wait at once. A long handoff between two threads must leave both counts at zero. A negative
 * start value aborts. The threaded tests join their thread or wait on a group before checking
 * anything.
 */
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace dispatch;

TEST(DispatchSemaphore, WaitTimesOutUntilSignalled) {
    auto semaphore = DispatchSemaphore::create(0);
    const DispatchTime start = DispatchTime::now();
    // With a count of zero the wait runs out, and the next check holds it to not returning before
    // its deadline.
    EXPECT_EQ(semaphore->wait(start + DispatchTimeInterval::milliseconds(30)), DispatchTimeoutResult::timedOut);
    EXPECT_GE(DispatchTime::now(), start + DispatchTimeInterval::milliseconds(30));
    // The signal raises the count to one, so one immediate wait succeeds and the next finds zero
    // again.
    EXPECT_EQ(semaphore->signal(), 0);
    EXPECT_EQ(semaphore->wait(DispatchTime::now()), DispatchTimeoutResult::success);
    EXPECT_EQ(semaphore->wait(DispatchTime::now()), DispatchTimeoutResult::timedOut);
}

TEST(DispatchSemaphore, CountsSignalsAcrossThreads) {
    auto semaphore = DispatchSemaphore::create(2);
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    auto group = DispatchGroup::create();
    for (int i = 0; i < 16; ++i) {
        DispatchQueue::global()->async(group, [&] {
            semaphore->wait();
            const int now = inside.fetch_add(1) + 1;
            int seen = mostInside.load();
            // Raises mostInside to now unless a larger value is already there;
            // compare_exchange_weak reloads seen on failure, so the loop ends once seen is at
            // least now or the swap succeeds.
            while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            inside.fetch_sub(1);
            semaphore->signal();
        });
    }
    // The check on mostInside only means something once all 16 blocks have left, which the group
    // wait ensures.
    ASSERT_EQ(group->wait(DispatchTime::now() + DispatchTimeInterval::seconds(30)), DispatchTimeoutResult::success);
    // A start value of 2 lets at most two blocks hold the semaphore at once, and at least one must
    // have been seen inside.
    EXPECT_LE(mostInside, 2);
    EXPECT_GE(mostInside, 1);
}

TEST(DispatchSemaphore, APingPongOfSignalsLeavesNothingOver) {
    // Two threads hand a turn back and forth, so that signals come both while the other side still spins
    // and after it has gone to sleep; each signal is taken once.
    auto ping = DispatchSemaphore::create(0);
    auto pong = DispatchSemaphore::create(0);
    constexpr int kRounds = 5000;
    std::atomic<int> failures{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (ping->wait(DispatchTime::now() + DispatchTimeInterval::seconds(30)) != DispatchTimeoutResult::success)
                failures.fetch_add(1);
            // Busy work of varying length, so that the signal comes before and after the waiter sleeps.
            std::atomic<int> sink{0};
            // (i % 50) squared times 4 runs from 0 to 9604 increments (i = 10 gives 400), so the
            // delay before each signal varies.
            for (int k = 0; k < (i % 50) * (i % 50) * 4; ++k)
                sink.fetch_add(1, std::memory_order_relaxed);
            pong->signal();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping->signal();
        if (pong->wait(DispatchTime::now() + DispatchTimeInterval::seconds(30)) != DispatchTimeoutResult::success)
            failures.fetch_add(1);
    }
    other.join();
    EXPECT_EQ(failures, 0);
    // Each of the 5000 signals on either side was taken by one wait, so both counts end at zero.
    EXPECT_EQ(ping->wait(DispatchTime::now()), DispatchTimeoutResult::timedOut);
    EXPECT_EQ(pong->wait(DispatchTime::now()), DispatchTimeoutResult::timedOut);
}

TEST(DispatchSemaphoreDeathTest, ANegativeInitialValueAborts) {
    // The threadsafe style re-runs the test binary for the death check, which matters once other
    // threads, such as pool workers, exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DispatchSemaphore::create(-1), "Error creating a dispatch semaphore");
}
