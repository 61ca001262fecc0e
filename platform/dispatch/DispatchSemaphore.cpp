#include "platform/dispatch/DispatchSemaphore.h"

#include "platform/dispatch/detail/Log.h"
#include "platform/dispatch/detail/Spin.h"
#include "platform/dispatch/detail/ThreadContext.h"
#include "platform/dispatch/detail/Wait.h"

#include <string>

namespace dispatch {

std::shared_ptr<DispatchSemaphore> DispatchSemaphore::create(long value) {
    if (value < 0)
        detail::fatal("Error creating a dispatch semaphore: negative initial value " + std::to_string(value));
    return std::make_shared<DispatchSemaphore>(Token{}, value);
}

// Notifies with the mutex held: a waiter cannot return, and end the semaphore (a signaller often holds it
// by reference only), before signal() has stopped touching it.
long DispatchSemaphore::signal() {
    std::lock_guard lock(mutex_);
    ++value_;
    const bool woke = waiters_ > 0;
    if (woke)
        available_.notify_one();
    return woke ? 1 : 0;
}

void DispatchSemaphore::wait() {
    wait(DispatchTime::distantFuture());
}

DispatchTimeoutResult DispatchSemaphore::wait(DispatchTime timeout) {
    // A signal that comes within moments is awaited awake: sleeping and being woken cost more.
    if (value_.load(std::memory_order_relaxed) == 0 &&
        (timeout.isDistantFuture() ||
         timeout > DispatchTime::now() +
                       DispatchTimeInterval::nanoseconds(std::chrono::nanoseconds(detail::kSpinTime).count())))
        detail::spinUntil([this] { return value_.load(std::memory_order_relaxed) > 0; });
    std::unique_lock lock(mutex_);
    if (value_ == 0) {
        lock.unlock();
        detail::BlockingScope blocking;
        lock.lock();
        ++waiters_;
        const bool available = detail::waitUntil(available_, lock, timeout, [this] { return value_ > 0; });
        --waiters_;
        if (!available)
            return DispatchTimeoutResult::timedOut;
    }
    --value_;
    return DispatchTimeoutResult::success;
}

} // namespace dispatch
