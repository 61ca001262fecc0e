/*
 * Tests DispatchGroup. notify runs only once every block entered into the group has returned, even
 * when the blocks are on different queues. A block's captures are destroyed before the group
 * empties, and wait keeps to its deadline. Notifications registered on an empty group run at once,
 * while each later emptying releases only those registered since the last one. A notification gets
 * a worker of its own when the serial queue whose block emptied the group stays busy, and wait
 * returns only after the notifications are on their queues; leaving more often than entering
 * aborts. Every wait is bounded by kPatience, so a hang fails the test instead of stalling the
 * run.
 */
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace dispatch;

namespace {

const DispatchTimeInterval kPatience = DispatchTimeInterval::seconds(30);

DispatchTime patience() {
    return DispatchTime::now() + kPatience;
}

// Counts its own destruction (moved-from copies do not count), to see when a block's captures are gone.
struct Capture {
    explicit Capture(std::shared_ptr<std::atomic<int>> destroyed) : destroyed(std::move(destroyed)) {}
    // Moving takes the counter along and leaves the source with none, so only the last holder
    // counts; declaring this constructor also removes copying, so blocks that hold a Capture are
    // move-only.
    Capture(Capture &&other) noexcept : destroyed(std::move(other.destroyed)) {}
    ~Capture() {
        if (destroyed)
            destroyed->fetch_add(1);
    }
    // The test shares this counter and still reads it after the block and its captures are gone.
    std::shared_ptr<std::atomic<int>> destroyed;
};

} // namespace

TEST(DispatchGroup, NotifyFiresAfterTheLastBlockHasReturned) {
    auto group = DispatchGroup::create();
    auto queue = DispatchQueue::create("org.lyrafon.test.group");
    std::atomic<int> returned{0};
    constexpr int kBlocks = 20;
    for (int i = 0; i < kBlocks; ++i) {
        DispatchQueue::global()->async(group, [&, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
            returned.fetch_add(1);
        });
    }
    // A block on a different queue counts toward the same group, so the 20 global blocks plus this
    // one make 21.
    queue->async(group, [&] { returned.fetch_add(1); });
    auto notified = DispatchSemaphore::create(0);
    std::atomic<int> returnedWhenNotified{-1};
    group->notify(queue, [&] {
        // Records how many blocks had returned when the notification ran; a smaller number would
        // mean it fired early.
        returnedWhenNotified = returned.load();
        notified->signal();
    });
    ASSERT_EQ(notified->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_EQ(returnedWhenNotified, kBlocks + 1);
}

TEST(DispatchGroup, ABlocksCapturesAreGoneWhenItsGroupEmpties) {
    auto group = DispatchGroup::create();
    auto destroyed = std::make_shared<std::atomic<int>>(0);
    DispatchQueue::global()->async(
        group, [capture = Capture(destroyed)] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    // By the time wait returns, the single capture has already been destroyed, exactly once.
    EXPECT_EQ(destroyed->load(), 1);
}

TEST(DispatchGroup, WaitTimesOutWhileWorkIsOutstanding) {
    auto group = DispatchGroup::create();
    // A group with nothing entered counts as empty, so even a deadline of now succeeds.
    EXPECT_EQ(group->wait(DispatchTime::now()), DispatchTimeoutResult::success);
    group->enter();
    const DispatchTime start = DispatchTime::now();
    EXPECT_EQ(group->wait(start + DispatchTimeInterval::milliseconds(30)), DispatchTimeoutResult::timedOut);
    // The timed-out wait returns no earlier than its 30 ms deadline.
    EXPECT_GE(DispatchTime::now(), start + DispatchTimeInterval::milliseconds(30));
    std::thread leaver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        group->leave();
    });
    // The leaver empties the group after about 10 ms, waking this wait long before its deadline.
    EXPECT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    leaver.join();
}

TEST(DispatchGroup, NotifyOnAnEmptyGroupRunsAtOnceAndEachEmptyingReleasesItsOwnNotifications) {
    auto group = DispatchGroup::create();
    auto queue = DispatchQueue::create("org.lyrafon.test.group-empty");
    std::atomic<int> notifications{0};
    group->notify(queue, [&] { notifications.fetch_add(1); });
    // The serial queue runs blocks in order, so an empty sync returns only after the earlier
    // notification has run.
    queue->sync([] {});
    EXPECT_EQ(notifications, 1);

    group->enter();
    group->notify(queue, [&] { notifications.fetch_add(10); });
    queue->sync([] {});
    // While the group is entered, the second notification stays held.
    EXPECT_EQ(notifications, 1);
    group->leave();
    group->enter();
    group->leave();
    ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    queue->sync([] {});
    // Only the first emptying releases the +10 notification; the next enter and leave find none
    // registered, so the total is 1 + 10 = 11, not 21.
    EXPECT_EQ(notifications, 11);
}

TEST(DispatchGroup, ANotificationRunsWhileTheSerialQueueWhoseBlockEmptiedTheGroupGoesOnWorking) {
    // The block that empties the group runs in a serial queue's drain, and the queue's next block waits for
    // the notification: the notification needs a worker of its own, not the busy one.
    auto queue = DispatchQueue::create("org.lyrafon.test.group-busy");
    auto notifications = DispatchQueue::create("org.lyrafon.test.group-notifications");
    for (int round = 0; round < 200; ++round) {
        auto group = DispatchGroup::create();
        auto gate = DispatchSemaphore::create(0);
        auto notified = DispatchSemaphore::create(0);
        auto done = DispatchSemaphore::create(0);
        auto sawNotification = std::make_shared<std::atomic<bool>>(false);
        // The group's only block occupies the serial queue until the gate opens.
        queue->async(group, [gate] { gate->wait(); });
        group->notify(notifications, [notified] { notified->signal(); });
        // This block sits behind the group's block on the same serial queue and waits for the
        // notification, so the notification cannot run on that queue's worker.
        queue->async([notified, done, sawNotification] {
            *sawNotification = notified->wait(patience()) == DispatchTimeoutResult::success;
            done->signal();
        });
        gate->signal();
        // Allowing twice the patience means an inner wait that times out still signals done, and
        // the failure then shows through sawNotification rather than here.
        ASSERT_EQ(done->wait(patience() + kPatience), DispatchTimeoutResult::success) << "round " << round;
        ASSERT_TRUE(*sawNotification) << "round " << round;
    }
}

TEST(DispatchGroup, AWaiterReturnsOnlyOnceTheNotificationsAreOnTheirQueues) {
    // What a waiter queues after wait() returns runs after the notifications: waiting on a group, then
    // draining a queue, sees what the group's emptying announced there.
    auto queue = DispatchQueue::create("org.lyrafon.test.group-waiter");
    constexpr int kNotifications = 64;
    for (int round = 0; round < 300; ++round) {
        auto group = DispatchGroup::create();
        std::atomic<int> notified{0};
        group->enter();
        for (int i = 0; i < kNotifications; ++i)
            group->notify(queue, [&] { notified.fetch_add(1); });
        std::thread leaver([&] { group->leave(); });
        ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
        // This sync is queued after wait returned, so it finishes only once every notification
        // already on the queue has run.
        queue->sync([] {});
        leaver.join();
        ASSERT_EQ(notified.load(), kNotifications) << "round " << round;
    }
}

TEST(DispatchGroupDeathTest, LeavingMoreOftenThanEnteringAborts) {
    // The threadsafe style runs the test binary again for each death test, which suits a process
    // that has already started dispatch worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto group = DispatchGroup::create();
    EXPECT_DEATH(group->leave(), "Error leaving a dispatch group");
}
