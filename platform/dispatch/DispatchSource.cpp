/*
 * Implements what all event sources share: the factory functions, activation, cancellation, and
 * the merging of events into handler runs. Each source gets its own serial queue from sourceQueue,
 * aimed at the caller's queue or the default global queue, so handler runs never overlap.
 * Subclasses call deliver() with each event's data. deliver() merges it into pendingData_ under
 * mutex_ and queues at most one runEventHandler at a time. That run publishes the merged data to
 * currentData_ and calls a snapshot of the handler outside the lock. cancel() clears the handler
 * under the same mutex, so any run starting afterwards sees the cancellation and returns.
 */
#include "platform/dispatch/DispatchSource.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSourceMemoryPressure.h"
#include "platform/dispatch/DispatchSourceTimer.h"
#include "platform/dispatch/detail/Log.h"
#include "platform/dispatch/detail/MemoryPressureMonitor.h"

namespace dispatch {

namespace {

std::shared_ptr<DispatchQueue> sourceQueue(std::shared_ptr<DispatchQueue> target) {
    if (!target)
        target = DispatchQueue::global();
    // For example, a target labelled "work" gives a source queue labelled "work.source".
    std::string label = target->label() + ".source";
    return DispatchQueue::create(std::move(label), DispatchQoS::unspecified, std::move(target));
}

} // namespace

std::shared_ptr<DispatchSourceTimer> DispatchSource::makeTimerSource(std::shared_ptr<DispatchQueue> queue) {
    return std::make_shared<DispatchSourceTimer>(DispatchSourceTimer::Token{}, std::move(queue));
}

std::shared_ptr<DispatchSourceMemoryPressure>
DispatchSource::makeMemoryPressureSource(MemoryPressureEvent eventMask, std::shared_ptr<DispatchQueue> queue) {
    return std::make_shared<DispatchSourceMemoryPressure>(DispatchSourceMemoryPressure::Token{}, eventMask,
                                                          std::move(queue));
}

void DispatchSource::simulateMemoryPressure(MemoryPressureEvent level) {
    detail::MemoryPressureMonitor::shared().broadcast(level);
}

void DispatchSource::ignoreSystemMemoryPressure() {
    detail::MemoryPressureMonitor::shared().ignoreSystem();
}

DispatchSource::DispatchSource(std::shared_ptr<DispatchQueue> queue, Merge merge)
    : merge_(merge), queue_(sourceQueue(std::move(queue))) {}

DispatchSource::~DispatchSource() = default;

void DispatchSource::setEventHandler(std::function<void()> handler) {
    // The allocation happens before locking. Since `shared` is declared before the lock, the
    // replaced handler is destroyed after the mutex is released. On a cancelled source, the new
    // handler is simply dropped.
    auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
    std::lock_guard lock(mutex_);
    if (!isCancelled())
        handler_.swap(shared);
}

void DispatchSource::resume() {
    {
        std::lock_guard lock(mutex_);
        if (active_)
            detail::fatal("Error resuming a dispatch source: it is active already");
        active_ = true;
    }
    // This is called outside the lock because subclasses' activate() locks mutex_ itself, which is
    // not recursive.
    activate();
}

void DispatchSource::cancel() {
    std::shared_ptr<const std::function<void()>> handler;
    std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
    // The old handler moves into the local, so it is destroyed only after the lock is released.
    handler.swap(handler_);
}

void DispatchSource::deliver(unsigned long data) {
    {
        std::lock_guard lock(mutex_);
        if (isCancelled())
            return;
        // With add, pending 2 plus an event of 1 gives 3 expirations. With combine, 0x2 | 0x4
        // gives 0x6.
        pendingData_ = merge_ == Merge::add ? pendingData_ + data : pendingData_ | data;
        if (runQueued_)
            return;
        runQueued_ = true;
    }
    // The captured shared pointer keeps the source alive until its queued run.
    queue_->async([self = shared_from_this()] { self->runEventHandler(); });
}

void DispatchSource::runEventHandler() {
    std::shared_ptr<const std::function<void()>> handler;
    {
        std::lock_guard lock(mutex_);
        // This is cleared before the handler runs, so events arriving during the call queue a
        // fresh run.
        runQueued_ = false;
        if (isCancelled())
            return;
        currentData_.store(pendingData_, std::memory_order_release);
        pendingData_ = 0;
        handler = handler_;
    }
    if (handler && *handler)
        (*handler)();
}

} // namespace dispatch
