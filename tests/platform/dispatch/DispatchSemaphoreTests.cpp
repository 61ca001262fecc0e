#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace dispatch;

TEST(DispatchSemaphore, WaitTimesOutUntilSignalled) {
    auto semaphore = DispatchSemaphore::create(0);
    const DispatchTime start = DispatchTime::now();
    EXPECT_EQ(semaphore->wait(start + DispatchTimeInterval::milliseconds(30)), DispatchTimeoutResult::timedOut);
    EXPECT_GE(DispatchTime::now(), start + DispatchTimeInterval::milliseconds(30));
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
            while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            inside.fetch_sub(1);
            semaphore->signal();
        });
    }
    ASSERT_EQ(group->wait(DispatchTime::now() + DispatchTimeInterval::seconds(30)), DispatchTimeoutResult::success);
    EXPECT_LE(mostInside, 2);
    EXPECT_GE(mostInside, 1);
}

TEST(DispatchSemaphoreDeathTest, ANegativeInitialValueAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DispatchSemaphore::create(-1), "Error creating a dispatch semaphore");
}
