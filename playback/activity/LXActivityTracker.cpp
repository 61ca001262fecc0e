/*
 * Keeps a process-wide count of running activities under a mutex and posts a notification only on
 * the transitions from 0 to 1 and from 1 back to 0. The count changes under the lock; the posting
 * happens after the lock is released.
 */
#include "playback/activity/LXActivityTracker.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

#include <limits>

const std::string &LXActivityStarted() {
    // Allocated and never deleted, so the returned reference stays valid even while static objects
    // are being destroyed.
    static const std::string *name = new std::string(foundation::Bundle::identifierWithSuffix("activity-started"));
    return *name;
}

const std::string &LXActivityComplete() {
    static const std::string *name = new std::string(foundation::Bundle::identifierWithSuffix("activity-complete"));
    return *name;
}

LXActivityTracker &LXActivityTracker::shared() {
    static auto *tracker = new LXActivityTracker;
    return *tracker;
}

void LXActivityTracker::begin() {
    std::int64_t newCount;
    {
        std::lock_guard guard(lock_);
        NSAssert(count_ < std::numeric_limits<std::int64_t>::max(), "Activity count overflow");
        // Only the caller whose increment reaches 1 posts: with three simultaneous begins going
        // 0→1, 1→2 and 2→3, only the first notifies.
        newCount = ++count_;
    }
    if (newCount == 1) {
        foundation::NotificationCenter::defaultCenter().post(LXActivityStarted(), this);
    }
}

void LXActivityTracker::end() {
    std::int64_t oldCount;
    {
        std::lock_guard guard(lock_);
        // Post-decrement yields the value before the change, so 1 means this call brought the
        // count to zero.
        oldCount = count_--;
    }
    if (oldCount == 1) {
        foundation::NotificationCenter::defaultCenter().post(LXActivityComplete(), this);
    }
}

std::int64_t LXActivityTracker::count() const {
    std::lock_guard guard(lock_);
    return count_;
}
