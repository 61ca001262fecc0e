/*
 * Coordinates the main thread's draining of the main queue. schedule() sets scheduled_ under
 * mutex_, wakes runUntil() through changed_ and calls any wake hook. drainOnce() and runUntil()
 * clear scheduled_ before draining, so a schedule() arriving during a drain forces another turn.
 * Both abort off the main thread; inside a main-queue block, drainOnce() returns quietly, while
 * runUntil() aborts.
 */
#include "platform/dispatch/detail/MainRunLoop.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/detail/Log.h"
#include "platform/dispatch/detail/ThreadContext.h"
#include "platform/dispatch/detail/Wait.h"

#include <algorithm>

namespace dispatch::detail {

MainRunLoop &MainRunLoop::shared() {
    // Never deleted, so calls made while other statics are being destroyed still find it.
    static auto *loop = new MainRunLoop;
    return *loop;
}

void MainRunLoop::schedule() {
    {
        std::lock_guard lock(mutex_);
        scheduled_ = true;
    }
    changed_.notify_all();
    // Called after the lock is released, as the hook's contract requires.
    if (MainQueueWakeHook hook = hook_.load(std::memory_order_acquire))
        hook();
}

bool MainRunLoop::insideMainQueueBlock() {
    const DispatchQueue *main = DispatchQueue::main().get();
    // Every frame is walked, not just the innermost, so an event loop nested inside a main-queue
    // block is caught too.
    for (const Frame *frame = Frame::innermost(); frame != nullptr; frame = frame->outer) {
        if (frame->queue == main)
            return true;
    }
    return false;
}

void MainRunLoop::drainOnce() {
    if (!isMainThread())
        fatal("Error running the main queue: only the main thread may drain it");
    if (insideMainQueueBlock())
        return;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the drain, so a block that arrives during it sets the flag again.
        scheduled_ = false;
    }
    // A turn that finds nothing (another loop drained first) only confirms that the queue is idle.
    DispatchQueue::main()->drain();
}

bool MainRunLoop::mainQueueIsIdle() {
    return DispatchQueue::main()->isIdle();
}

bool MainRunLoop::runUntil(FunctionRef<bool()> done, DispatchTimeInterval timeout) {
    if (!isMainThread())
        fatal("Error running the main queue: only the main thread may drain it");
    const std::shared_ptr<DispatchQueue> main = DispatchQueue::main();
    if (insideMainQueueBlock())
        fatal("Error running the main queue: called from a block that the main queue is running");
    // The condition may also come true on another thread without any block reaching the main queue, so
    // the wait wakes now and then to look at it again.
    const DispatchTimeInterval poll = DispatchTimeInterval::milliseconds(5);
    const DispatchTime deadline = DispatchTime::now() + timeout;
    for (;;) {
        if (done())
            return true;
        {
            std::unique_lock lock(mutex_);
            // For example, with a 1 s timeout the loop wakes at least every 5 ms to re-check
            // done(), and the last wait is cut short at the deadline.
            const DispatchTime wake = std::min(deadline, DispatchTime::now() + poll);
            if (!waitUntil(changed_, lock, wake, [this] { return scheduled_; })) {
                lock.unlock();
                // A timed-out poll step ends the loop only once the deadline has passed, after a
                // last check of done().
                if (DispatchTime::now() >= deadline)
                    return done();
                continue;
            }
            scheduled_ = false;
        }
        main->drain();
    }
}

} // namespace dispatch::detail
