/*
 * Runs a work item's block and tracks its one-time completion. perform() calls the block unless
 * the item is cancelled. finish() then marks the item finished under mutex_, wakes wait() through
 * finished_, and fires the notifications that addNotification() collected. A notification added
 * after the finish fires at once, outside the lock.
 */
#include "platform/dispatch/DispatchWorkItem.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/detail/ThreadContext.h"
#include "platform/dispatch/detail/Wait.h"

namespace dispatch {

std::shared_ptr<DispatchWorkItem> DispatchWorkItem::create(std::function<void()> block) {
    return create(DispatchQoS::unspecified, std::move(block));
}

std::shared_ptr<DispatchWorkItem> DispatchWorkItem::create(DispatchQoS qos, std::function<void()> block) {
    // Token is private, so only create() can name it, while make_shared still reaches the public
    // constructor.
    return std::make_shared<DispatchWorkItem>(Token{}, qos, std::move(block));
}

DispatchWorkItem::DispatchWorkItem(Token, DispatchQoS qos, std::function<void()> block)
    : qos_(qos), block_(std::move(block)) {}

void DispatchWorkItem::perform() {
    // A cancelled item or an empty block goes straight to finish(), so waiters are released even
    // though nothing ran.
    if (!isCancelled() && block_) {
        try {
            block_();
        } catch (...) {
            // Finishing before the rethrow releases waiters and notifications even when the block
            // throws.
            finish();
            throw;
        }
    }
    finish();
}

// Notifies with the mutex held: a waiter cannot return, and end the item, before finish() has stopped
// touching it.
void DispatchWorkItem::finish() {
    detail::NotificationList due;
    {
        std::lock_guard lock(mutex_);
        // A second finish() returns here, so notifications fire at most once.
        if (isFinished_)
            return;
        isFinished_ = true;
        due = std::move(notifications_);
        finished_.notify_all();
    }
    // Fired after the lock is released, so no notification runs under mutex_.
    due.fire();
}

void DispatchWorkItem::wait() {
    wait(DispatchTime::distantFuture());
}

DispatchTimeoutResult DispatchWorkItem::wait(DispatchTime timeout) {
    std::unique_lock lock(mutex_);
    if (isFinished_)
        return DispatchTimeoutResult::success;
    lock.unlock();
    detail::BlockingScope blocking;
    // The lock is dropped around BlockingScope and taken again; waitUntil's predicate checks
    // isFinished_ again because the item may have finished in between.
    lock.lock();
    return detail::waitUntil(finished_, lock, timeout, [this] { return isFinished_; })
               ? DispatchTimeoutResult::success
               : DispatchTimeoutResult::timedOut;
}

void DispatchWorkItem::notify(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchWorkItem> workItem) {
    // The shared_ptr capture keeps the item alive until the notification runs.
    notify(std::move(queue), [workItem = std::move(workItem)] { workItem->perform(); });
}

void DispatchWorkItem::addNotification(std::shared_ptr<DispatchQueue> queue, detail::Job *job) {
    detail::NotificationList due;
    {
        std::lock_guard lock(mutex_);
        if (!isFinished_) {
            notifications_.add(std::move(queue), job);
            return;
        }
        // Already finished: the job goes to a local list and fires once the lock is released.
        due.add(std::move(queue), job);
    }
    due.fire();
}

} // namespace dispatch
