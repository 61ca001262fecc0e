/*
 * Keeps the group's count under one mutex. When leave() brings the count to zero, it takes the
 * pending notifications and queues them outside the lock, then wakes the waiters. A wait() blocks
 * until no emptying is still queuing notifications and the count is zero or has reached zero since
 * the wait began. A notify() is held until the next emptying, or queued at once when nothing is
 * outstanding.
 */
#include "platform/dispatch/DispatchGroup.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchWorkItem.h"
#include "platform/dispatch/detail/Log.h"
#include "platform/dispatch/detail/ThreadContext.h"
#include "platform/dispatch/detail/Wait.h"
#include "platform/dispatch/detail/WorkerPool.h"

#include <string>

namespace dispatch {

namespace detail {

// When nothing of the pool job follows, the leave is made inside a WorkerPool::FinalAct, as
// drain() does before it reschedules itself.
void leaveGroup(DispatchGroup &group, bool lastActOfPoolJob) {
    if (lastActOfPoolJob) {
        WorkerPool::FinalAct finalAct;
        group.leave();
    } else {
        group.leave();
    }
}

} // namespace detail

std::shared_ptr<DispatchGroup> DispatchGroup::create() {
    return std::make_shared<DispatchGroup>(Token{});
}

DispatchGroup::~DispatchGroup() {
    if (count_ > 0 && !notifications_.empty()) {
        detail::logInfo("Error destroying a dispatch group: " + std::to_string(count_) +
                        " enter() calls were never left, so its notifications never run");
    }
}

void DispatchGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

// The notifications go onto their queues before the waiters are released, so that what a waiter queues
// next runs after them. The waiters wake with the mutex held: a waiter cannot return, and end the group,
// before leave() has stopped touching it.
void DispatchGroup::leave() {
    detail::NotificationList due;
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0)
            detail::fatal("Error leaving a dispatch group: leave() called more often than enter()");
        // Only the leave that brings the count to zero goes on: after three enters, the first two
        // leaves return here.
        if (--count_ > 0)
            return;
        ++generation_;
        ++firing_;
        due = std::move(notifications_);
    }
    due.fire();
    std::lock_guard lock(mutex_);
    --firing_;
    emptied_.notify_all();
}

void DispatchGroup::wait() {
    wait(DispatchTime::distantFuture());
}

DispatchTimeoutResult DispatchGroup::wait(DispatchTime timeout) {
    std::unique_lock lock(mutex_);
    if (count_ == 0 && firing_ == 0)
        return DispatchTimeoutResult::success;
    // Generation example: a waiter sees count 1 and generation 5. A leave makes the count 0 and
    // the generation 6, and a new enter makes the count 1 before the waiter wakes. The waiter is
    // still released, because the generation changed.
    const std::uint64_t generation = generation_;
    lock.unlock();
    detail::BlockingScope blocking;
    lock.lock();
    const bool emptied = detail::waitUntil(emptied_, lock, timeout,
                                           [&] { return firing_ == 0 && (count_ == 0 || generation_ != generation); });
    return emptied ? DispatchTimeoutResult::success : DispatchTimeoutResult::timedOut;
}

void DispatchGroup::notify(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchWorkItem> workItem) {
    notify(std::move(queue), [workItem = std::move(workItem)] { workItem->perform(); });
}

void DispatchGroup::addNotification(std::shared_ptr<DispatchQueue> queue, detail::Job *job) {
    detail::NotificationList due;
    {
        std::lock_guard lock(mutex_);
        // While work is outstanding the notification waits for the next emptying. Otherwise it is
        // queued right away, outside the lock, as leave() does.
        if (count_ > 0) {
            notifications_.add(std::move(queue), job);
            return;
        }
        due.add(std::move(queue), job);
    }
    due.fire();
}

} // namespace dispatch
