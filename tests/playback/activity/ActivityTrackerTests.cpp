/*
 * Tests the shared activity tracker, a counter that posts a started notification when it leaves
 * zero and a complete one when it returns to zero. The fixture observes both names from any
 * sender, recording each name and object under a mutex. It can also run an extra hook inside the
 * callback. The tests cover nesting, observers re-entering the tracker from their callbacks, and
 * many threads beginning and ending at once.
 */
#include "playback/activity/LXActivityTracker.h"

#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the tracker's notifications, in the order they were posted, with their objects.
class ActivityTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tracker is a process-wide singleton, so every test must leave its count balanced for
        // the next one.
        ASSERT_EQ(tracker.count(), 0);
        for (const std::string *name : {&LXActivityStarted(), &LXActivityComplete()}) {
            // A null object means the observer receives these posts from any sender.
            tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                *name, nullptr, [this](const foundation::Notification &notification) {
                    std::lock_guard guard(mutex);
                    posted.push_back(notification.name == LXActivityStarted() ? "started" : "complete");
                    objects.push_back(notification.object);
                    if (onPost) {
                        onPost(notification);
                    }
                }));
        }
    }

    std::vector<std::string> notifications() {
        std::lock_guard guard(mutex);
        return posted;
    }

    LXActivityTracker &tracker = LXActivityTracker::shared();
    // The mutex is recursive because onPost may call begin or end, which posts again on the same
    // thread while this callback still holds the lock.
    std::recursive_mutex mutex;
    std::vector<std::string> posted;
    std::vector<const void *> objects;
    std::function<void(const foundation::Notification &)> onPost;
    std::vector<foundation::ObserverToken> tokens;
};

TEST_F(ActivityTrackerTest, PostsOnlyWhenTheCountLeavesAndReachesZero) {
    tracker.begin();
    tracker.begin();
    tracker.begin();
    EXPECT_EQ(notifications(), (std::vector<std::string>{"started"}));
    EXPECT_EQ(tracker.count(), 3);
    tracker.end();
    tracker.end();
    EXPECT_EQ(notifications(), (std::vector<std::string>{"started"}));
    tracker.end();
    tracker.begin();
    tracker.end();
    // The third end brings the count back to zero. The following begin and end then make a second
    // started and complete pair.
    EXPECT_EQ(notifications(), (std::vector<std::string>{"started", "complete", "started", "complete"}));
    EXPECT_EQ(tracker.count(), 0);
    for (const void *object : objects) {
        EXPECT_EQ(object, &LXActivityTracker::shared());
    }
    EXPECT_EQ(LXActivityStarted(), "org.lyrafon.Lyrafon.activity-started");
    EXPECT_EQ(LXActivityComplete(), "org.lyrafon.Lyrafon.activity-complete");
}

// The post comes after the lock is released, so observers may begin and end activities themselves.
TEST_F(ActivityTrackerTest, ObserversMayBeginAndEndFromTheirCallbacks) {
    bool restarted = false;
    // Trace: begin makes the count 1 and posts started; its hook begins, giving 2. Two ends reach
    // 0 and post complete; its hook begins once, giving 1 and a new started, whose hook begins
    // again, giving 2.
    onPost = [&](const foundation::Notification &notification) {
        if (notification.name == LXActivityStarted()) {
            tracker.begin();
        } else if (!restarted) {
            restarted = true;
            tracker.begin();
        }
    };
    tracker.begin();
    EXPECT_EQ(tracker.count(), 2);
    tracker.end();
    tracker.end();
    // The observer of the completion began a new activity, whose start its own observer raised again.
    EXPECT_EQ(notifications(), (std::vector<std::string>{"started", "complete", "started"}));
    EXPECT_EQ(tracker.count(), 2);
    // With the hook cleared, the two ends return the count to zero without raising it again.
    onPost = nullptr;
    tracker.end();
    tracker.end();
    EXPECT_EQ(tracker.count(), 0);
}

TEST_F(ActivityTrackerTest, ConcurrentActivitiesPairTheirNotifications) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 2000; ++i) {
                tracker.begin();
                tracker.end();
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(tracker.count(), 0);
    const std::vector<std::string> all = notifications();
    const auto started = std::count(all.begin(), all.end(), "started");
    EXPECT_GE(started, 1);
    // How many starts occur depends on how the threads interleave. But each return to zero pairs
    // with one leave from zero.
    EXPECT_EQ(started, std::count(all.begin(), all.end(), "complete"));
}

} // namespace
