#pragma once

#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/DispatchTimeoutResult.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace dispatch {

// A counting semaphore. Held by std::shared_ptr (made by create()), so that a block which signals it may
// outlive a waiter that gave up.
class DispatchSemaphore {
    struct Token {
        explicit Token() = default;
    };

public:
    // A negative initial value is a programming error and aborts.
    static std::shared_ptr<DispatchSemaphore> create(long value);
    DispatchSemaphore(Token, long value) : value_(value) {}
    DispatchSemaphore(const DispatchSemaphore &) = delete;
    DispatchSemaphore &operator=(const DispatchSemaphore &) = delete;

    // Increments the count; answers nonzero when a waiting thread was woken.
    long signal();
    void wait();
    DispatchTimeoutResult wait(DispatchTime timeout);

private:
    std::mutex mutex_;
    std::condition_variable available_;
    // Changed under the mutex only; atomic so that a waiter can spin on it for a moment without the mutex.
    std::atomic<long> value_;
    long waiters_ = 0;
};

} // namespace dispatch
