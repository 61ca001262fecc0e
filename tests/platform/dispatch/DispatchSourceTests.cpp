/*
 * Tests timer and memory-pressure sources. A timer's handler runs on the queue it was made for and
 * repeats at its interval. It stops after cancel or after its last reference is dropped, and a
 * later schedule replaces an earlier one. Simulated memory-pressure events reach only resumed,
 * uncancelled sources whose mask contains the event, and resuming an active source aborts. Each
 * source gets its handler and schedule before resume, and an empty queue->sync serves as a barrier
 * that lets blocks already queued finish before anything is counted.
 */
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace dispatch;

namespace {

// A far deadline for waits that should succeed, so a slow machine does not fail them while a hang
// still ends.
DispatchTime patience() {
    return DispatchTime::now() + DispatchTimeInterval::seconds(30);
}

} // namespace

TEST(DispatchSourceTimer, FiresRepeatedlyOnItsQueueAndStopsOnCancel) {
    auto queue = DispatchQueue::create("org.lyrafon.test.timer");
    DispatchSpecificKey<int> key;
    queue->setSpecific(key, 1);
    auto timer = DispatchSource::makeTimerSource(queue);
    std::atomic<unsigned long> expirations{0};
    std::atomic<bool> offQueue{false};
    auto fired = DispatchSemaphore::create(0);
    // The handler holds the timer weakly; a strong capture would make the timer keep itself alive
    // through its own handler.
    timer->setEventHandler([&, weakTimer = std::weak_ptr(timer)] {
        if (DispatchQueue::getSpecific(key) != 1)
            offQueue = true;
        // The total sums data() from each run rather than counting runs, which is why the check
        // after cancel asks for at least five rather than exactly five.
        expirations += weakTimer.lock()->data();
        fired->signal();
    });
    // Fires at once and then every 10 ms.
    timer->schedule(DispatchTime::now(), DispatchTimeInterval::milliseconds(10));
    timer->resume();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(fired->wait(patience()), DispatchTimeoutResult::success);
    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
    queue->sync([] {}); // lets a run that began before the cancel finish
    const unsigned long atCancel = expirations;
    EXPECT_GE(atCancel, 5u);
    // Sixty milliseconds is six intervals, so any run after the cancel would change the total.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    queue->sync([] {});
    EXPECT_EQ(expirations, atCancel);
    EXPECT_FALSE(offQueue);
}

TEST(DispatchSourceTimer, AOneShotTimerFiresOnceAndANewScheduleReplacesTheOld) {
    auto timer = DispatchSource::makeTimerSource();
    std::atomic<int> runs{0};
    auto fired = DispatchSemaphore::create(0);
    timer->setEventHandler([&] {
        runs.fetch_add(1);
        fired->signal();
    });
    // The first deadline is an hour away; the schedule after resume must replace it, or the wait
    // below would run out.
    timer->schedule(DispatchTime::now() + DispatchTimeInterval::seconds(3600));
    timer->resume();
    // A wall-clock deadline is accepted here as well as a monotonic one.
    timer->schedule(DispatchWallTime::now() + DispatchTimeInterval::milliseconds(10));
    ASSERT_EQ(fired->wait(patience()), DispatchTimeoutResult::success);
    // No interval was given, so after the one run nothing more comes within 50 ms.
    EXPECT_EQ(fired->wait(DispatchTime::now() + DispatchTimeInterval::milliseconds(50)),
              DispatchTimeoutResult::timedOut);
    EXPECT_EQ(runs, 1);
}

TEST(DispatchSourceTimer, DroppingTheLastReferenceStopsIt) {
    auto queue = DispatchQueue::create("org.lyrafon.test.dropped-timer");
    // The handler holds its own copies of these shared pointers, so they outlive the scope where
    // the timer is dropped.
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto fired = DispatchSemaphore::create(0);
    {
        auto timer = DispatchSource::makeTimerSource(queue);
        timer->setEventHandler([runs, fired] {
            runs->fetch_add(1);
            fired->signal();
        });
        timer->schedule(DispatchTime::now(), DispatchTimeInterval::milliseconds(5));
        timer->resume();
        ASSERT_EQ(fired->wait(patience()), DispatchTimeoutResult::success);
    }
    // Lets a run already under way finish.
    queue->sync([] {});
    // A run queued just before the drop may still come; nothing after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue->sync([] {});
    // Runs counted from here on must not change.
    const int afterDrop = runs->load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue->sync([] {});
    EXPECT_EQ(runs->load(), afterDrop);
}

TEST(DispatchSourceMemoryPressure, ASimulatedEventReachesTheHandlersWhoseMaskIncludesIt) {
    auto queue = DispatchQueue::create("org.lyrafon.test.pressure");
    auto all = DispatchSource::makeMemoryPressureSource(DispatchSource::MemoryPressureEvent::all, queue);
    auto severe = DispatchSource::makeMemoryPressureSource(
        DispatchSource::MemoryPressureEvent::warning | DispatchSource::MemoryPressureEvent::critical, queue);
    auto cancelled = DispatchSource::makeMemoryPressureSource(DispatchSource::MemoryPressureEvent::all, queue);
    std::vector<unsigned long> allLevels, severeLevels;
    std::atomic<int> cancelledRuns{0};
    // The vectors are written only by handlers on queue and read after the sync barriers, so they
    // need no atomics.
    all->setEventHandler([&] { allLevels.push_back(all->data().rawValue); });
    severe->setEventHandler([&] { severeLevels.push_back(severe->data().rawValue); });
    cancelled->setEventHandler([&] { cancelledRuns.fetch_add(1); });
    all->resume();
    severe->resume();
    cancelled->resume();
    // Cancelled after resume, so it must never see either event.
    cancelled->cancel();

    // normal lies outside the warning-and-critical mask, so only all records it.
    DispatchSource::simulateMemoryPressure(DispatchSource::MemoryPressureEvent::normal);
    queue->sync([] {});
    queue->sync([] {});
    DispatchSource::simulateMemoryPressure(DispatchSource::MemoryPressureEvent::critical);
    queue->sync([] {});
    queue->sync([] {});
    // all records both events in order; severe records only the critical one.
    EXPECT_EQ(allLevels, (std::vector<unsigned long>{DispatchSource::MemoryPressureEvent::normal.rawValue,
                                                     DispatchSource::MemoryPressureEvent::critical.rawValue}));
    EXPECT_EQ(severeLevels, (std::vector<unsigned long>{DispatchSource::MemoryPressureEvent::critical.rawValue}));
    EXPECT_EQ(cancelledRuns, 0);
    all->cancel();
    severe->cancel();
}

TEST(DispatchSourceMemoryPressure, WithoutAQueueTheHandlerRunsOnAGlobalQueue) {
    auto source = DispatchSource::makeMemoryPressureSource(DispatchSource::MemoryPressureEvent::all);
    auto handled = DispatchSemaphore::create(0);
    std::atomic<bool> onGlobal{false};
    source->setEventHandler([&] {
        // With no queue given, the handler must run on the global queue.
        onGlobal = currentThreadHolds(*DispatchQueue::global());
        handled->signal();
    });
    source->resume();
    DispatchSource::simulateMemoryPressure(DispatchSource::MemoryPressureEvent::warning);
    ASSERT_EQ(handled->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_TRUE(onGlobal);
    source->cancel();
}

TEST(DispatchSourceDeathTest, ResumingAnActiveSourceAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto timer = DispatchSource::makeTimerSource();
    timer->resume();
    // A second resume of a running source aborts with this message; the cancel afterwards ends the
    // live timer in the parent.
    EXPECT_DEATH(timer->resume(), "Error resuming a dispatch source");
    timer->cancel();
}
