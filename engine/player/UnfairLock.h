#pragma once

#include "platform/os/Lock.h"

namespace kmr {

// An os_unfair_lock as a standard lockable, for std::lock_guard, std::unique_lock and
// std::scoped_lock. A scoped_lock of two takes one and tries the other, and on failure releases,
// yields and starts from the other, so threads taking a pair in either order cannot deadlock.
class UnfairLock {
public:
    UnfairLock() noexcept = default;
    UnfairLock(const UnfairLock &) = delete;
    UnfairLock &operator=(const UnfairLock &) = delete;

    void lock() noexcept { os_unfair_lock_lock(&lock_); }
    bool try_lock() noexcept { return os_unfair_lock_trylock(&lock_); }
    void unlock() noexcept { os_unfair_lock_unlock(&lock_); }

private:
    os_unfair_lock lock_ = OS_UNFAIR_LOCK_INIT;
};

} // namespace kmr
