#pragma once

#include <atomic>
#include <cstdint>

// The unfair lock: one word, no fairness, no allocation, waits in the kernel only when contended.
// Lock and unlock on the same thread; the lock must not be copied or moved while in use.

struct os_unfair_lock_s {
    std::atomic<std::uint32_t> _os_unfair_lock_opaque{0};
};
using os_unfair_lock = os_unfair_lock_s;
using os_unfair_lock_t = os_unfair_lock_s *;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

#define OS_UNFAIR_LOCK_INIT                                                                                            \
    {}

void os_unfair_lock_lock(os_unfair_lock_t lock) noexcept;
// True when the lock was taken; never waits.
bool os_unfair_lock_trylock(os_unfair_lock_t lock) noexcept;
void os_unfair_lock_unlock(os_unfair_lock_t lock) noexcept;

namespace os {

// How many lock and trylock calls the calling thread has made on unfair locks, so that a test can
// prove that a real-time path takes none.
std::uint64_t unfairLockCallsOnThisThread() noexcept;

} // namespace os
