/*
 * Tests the main queue, which runs only when the test thread drains it. Blocks sent to it, and to
 * queues that target it, run in order on that thread. A sync from another thread completes while
 * the main thread drains, and draining until a predicate gives up at its deadline. A group
 * notification sent to the main queue arrives after all the work. A wake hook is called once per
 * turn, each turn runs a bounded batch, and a turn asked for inside a main-queue block runs
 * nothing. The test thread is treated as the main thread.
 */
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace dispatch;

namespace {

// A far deadline for drains that should finish.
const DispatchTimeInterval kPatience = DispatchTimeInterval::seconds(30);

} // namespace

TEST(MainQueue, RunsItsBlocksOnTheMainThreadWhenDrained) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> offMainThread{false};
    // label targets the main queue, so its block runs in the main queue's turn, after the three
    // queued before it.
    auto label = DispatchQueue::create("org.lyrafon.test.ui", DispatchQoS::userInteractive, DispatchQueue::main());
    for (int i = 0; i < 3; ++i) {
        DispatchQueue::main()->async([&, i] {
            offMainThread = offMainThread || std::this_thread::get_id() != mainThread;
            order.push_back(i);
        });
    }
    label->async([&] {
        offMainThread = offMainThread || std::this_thread::get_id() != mainThread;
        dispatchPrecondition(DispatchPredicate::onQueue(DispatchQueue::main()));
        order.push_back(3);
    });
    // Nothing has run because the test thread has not drained yet.
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(runMainQueueUntilIdle(kPatience));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(offMainThread);
}

TEST(MainQueue, SyncFromAnotherThreadWorksWhileTheMainThreadDrains) {
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> finished{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> value{0};
    auto ui = DispatchQueue::create("org.lyrafon.test.ui-sync", DispatchQoS::unspecified, DispatchQueue::main());
    // The sync calls come from a pool thread and complete only because the main thread drains
    // rather than blocks.
    DispatchQueue::global()->async([&] {
        value = DispatchQueue::main()->sync([&] {
            ranOnMain = std::this_thread::get_id() == mainThread;
            return 42;
        });
        // ui targets main, so this sync also runs on the drained main queue: 42 + 1 = 43.
        value += ui->sync([] { return 1; });
        finished = true;
    });
    EXPECT_TRUE(runMainQueueUntil([&] { return finished.load(); }, kPatience));
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(value, 43);
}

TEST(MainQueue, RunningUntilAPredicateTimesOutWhenItNeverHolds) {
    const DispatchTime start = DispatchTime::now();
    // A predicate that never holds makes the drain return false, and not before its 50 ms
    // deadline.
    EXPECT_FALSE(runMainQueueUntil([] { return false; }, DispatchTimeInterval::milliseconds(50)));
    EXPECT_GE(DispatchTime::now(), start + DispatchTimeInterval::milliseconds(50));
}

TEST(MainQueue, AGroupNotificationOnTheMainQueueArrivesAfterTheWork) {
    auto group = DispatchGroup::create();
    std::atomic<int> done{0};
    // notified is a plain bool because the notification block and the predicate both run on the
    // main thread.
    bool notified = false;
    int doneWhenNotified = -1;
    for (int i = 0; i < 10; ++i)
        DispatchQueue::global()->async(group, [&] { done.fetch_add(1); });
    group->notify(DispatchQueue::main(), [&] {
        notified = true;
        doneWhenNotified = done;
    });
    EXPECT_TRUE(runMainQueueUntil([&] { return notified; }, kPatience));
    EXPECT_EQ(doneWhenNotified, 10);
}

namespace {

std::atomic<int> wakeCalls{0};
// Set on the threads whose wakes the test counts: a pool worker of an earlier test may still be on its way
// out of a wake it made for that test, and call the hook just after it was set.
thread_local bool tlsCountsWakes = false;

// Counts a wake only from a thread that the test marked.
void countWake() noexcept {
    if (tlsCountsWakes)
        wakeCalls.fetch_add(1);
}

} // namespace

TEST(MainQueue, AWakeHookGetsOneCallPerTurnAndATurnRunsABoundedBatch) {
    wakeCalls = 0;
    // The test thread is marked too, because a drain can call the hook from it.
    tlsCountsWakes = true;
    setMainQueueWakeHook(&countWake);
    int ran = 0;
    std::thread producer([&] {
        tlsCountsWakes = true;
        for (int i = 0; i < 100; ++i)
            DispatchQueue::main()->async([&] { ++ran; });
    });
    producer.join();
    // The first block woke the idle queue; the other 99 joined the waiting turn.
    EXPECT_EQ(wakeCalls.load(), 1);
    drainMainQueueOnce();
    // A turn runs at most 64 blocks, leaving 36 of the 100.
    EXPECT_EQ(ran, 64);
    // Leaving blocks over called the hook again, from the marked test thread.
    EXPECT_EQ(wakeCalls.load(), 2);
    EXPECT_FALSE(mainQueueIsIdle());
    drainMainQueueOnce();
    EXPECT_EQ(ran, 100);
    EXPECT_TRUE(mainQueueIsIdle());
    // The second turn emptied the queue, so no further wake came.
    EXPECT_EQ(wakeCalls.load(), 2);
    // Unsets the hook and the mark so that later tests are not counted.
    setMainQueueWakeHook(nullptr);
    tlsCountsWakes = false;
}

TEST(MainQueue, ATurnAskedForInsideAMainQueueBlockLeavesTheQueueToItsOuterTurn) {
    std::vector<int> order;
    DispatchQueue::main()->async([&] {
        order.push_back(1);
        DispatchQueue::main()->async([&] { order.push_back(3); });
        // This drain, asked for inside a running block, runs nothing: block 3 waits for the outer
        // turn, after 2 is pushed.
        drainMainQueueOnce();
        order.push_back(2);
    });
    drainMainQueueOnce();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(mainQueueIsIdle());
}
