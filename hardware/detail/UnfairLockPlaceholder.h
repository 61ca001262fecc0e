#pragma once

#include <atomic>
#include <cstdint>

// Stands in for the platform's unfair lock until the device layer brings the real one.
struct os_unfair_lock {
    std::atomic<std::uint32_t> state{0};
};

inline void os_unfair_lock_lock(os_unfair_lock *lock) noexcept {
    while (lock->state.exchange(1, std::memory_order_acquire) != 0)
        lock->state.wait(1, std::memory_order_relaxed);
}

inline void os_unfair_lock_unlock(os_unfair_lock *lock) noexcept {
    lock->state.store(0, std::memory_order_release);
    lock->state.notify_one();
}
