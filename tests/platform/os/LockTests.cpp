/*
 * Checks two platform shims: the mach timebase is 1/1 and host time falls between two dispatch
 * uptime readings, and unfair locks keep four threads' increments from interleaving while a
 * counter tracks lock calls per thread.
 */
#include "platform/os/Lock.h"
#include "platform/os/MachTime.h"

#include "platform/dispatch/DispatchTime.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(MachTime, HostTimeIsTheMonotonicClockInNanoseconds) {
    mach_timebase_info_data_t info{};
    ASSERT_EQ(mach_timebase_info(&info), KERN_SUCCESS);
    EXPECT_EQ(info.numer, 1U);
    EXPECT_EQ(info.denom, 1U);
    EXPECT_EQ(mach_timebase_info(nullptr), KERN_INVALID_ARGUMENT);

    const std::uint64_t before = dispatch::DispatchTime::now().uptimeNanoseconds();
    const std::uint64_t host = mach_absolute_time();
    const std::uint64_t after = dispatch::DispatchTime::now().uptimeNanoseconds();
    EXPECT_LE(before, host);
    EXPECT_LE(host, after);
}

TEST(UnfairLock, ExcludesOtherThreadsAndCountsCallsPerThread) {
    os_unfair_lock lock = OS_UNFAIR_LOCK_INIT;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                os_unfair_lock_lock(&lock);
                ++counter;
                os_unfair_lock_unlock(&lock);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // 4 threads × 20000 increments = 80000; any increment lost to interleaving would leave fewer.
    EXPECT_EQ(counter, 80000);

    const std::uint64_t calls = os::unfairLockCallsOnThisThread();
    ASSERT_TRUE(os_unfair_lock_trylock(&lock));
    std::atomic<bool> taken{true};
    std::uint64_t otherThreadCalls = 0;
    std::thread([&] {
        taken = os_unfair_lock_trylock(&lock);
        otherThreadCalls = os::unfairLockCallsOnThisThread();
    }).join();
    EXPECT_FALSE(taken);
    // The new thread made one call, its failed trylock, so the count starts fresh on each thread.
    EXPECT_EQ(otherThreadCalls, 1U);
    os_unfair_lock_unlock(&lock);
    os_unfair_lock_lock(&lock);
    os_unfair_lock_unlock(&lock);
    // Since the snapshot, this thread called trylock, unlock, lock and unlock, yet only 2 are
    // expected: the lock and trylock calls are counted and the unlocks are not.
    EXPECT_EQ(os::unfairLockCallsOnThisThread(), calls + 2);
}

} // namespace
