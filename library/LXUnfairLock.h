#pragma once

#include <memory>
#include <mutex>

// The lock object that the libraries, the caches, the player and the importer keep: one heap-allocated,
// non-recursive lock (a futex-based mutex on Linux), usable with std::lock_guard. A thread that holds it
// must not take it again.
class LXUnfairLock {
public:
    LXUnfairLock() : unfairLock_(std::make_unique<std::mutex>()) {}

    LXUnfairLock(const LXUnfairLock &) = delete;
    LXUnfairLock &operator=(const LXUnfairLock &) = delete;

    void lock() { unfairLock_->lock(); }
    bool try_lock() { return unfairLock_->try_lock(); }
    void unlock() { unfairLock_->unlock(); }

private:
    std::unique_ptr<std::mutex> unfairLock_;
};
