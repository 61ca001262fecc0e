/*
 * Implements the unfair lock on a Linux futex: an uncontended lock is one compare-exchange, and a
 * thread enters the kernel only after marking the word as having waiters. Unlock wakes one sleeper
 * only when that mark was set.
 */
#include "platform/os/Lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The word: 0 free, 1 held, 2 held with waiters.
constexpr std::uint32_t kFree = 0;
constexpr std::uint32_t kHeld = 1;
constexpr std::uint32_t kContended = 2;

// Initial-exec: reading it never allocates, even on a thread's first use.
[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t callsOnThisThread = 0;

// The kernel sleeps only while the word still equals expected, so a release that races this call
// returns at once; callers loop either way.
void FutexWait(std::atomic<std::uint32_t> &word, std::uint32_t expected) noexcept {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<std::uint32_t> &word) noexcept {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

void os_unfair_lock_lock(os_unfair_lock_t lock) noexcept {
    ++callsOnThisThread;
    auto &word = lock->_os_unfair_lock_opaque;
    std::uint32_t state = kFree;
    if (word.compare_exchange_strong(state, kHeld, std::memory_order_acquire))
        return;
    if (state != kContended)
        state = word.exchange(kContended, std::memory_order_acquire);
    // Example: A holds (1); B's exchange writes 2 and reads 1, so B sleeps. A's unlock reads 2 and
    // wakes B, whose exchange reads 0 and returns holding the lock with the word at 2, costing at
    // most one spare wake.
    while (state != kFree) {
        FutexWait(word, kContended);
        state = word.exchange(kContended, std::memory_order_acquire);
    }
}

bool os_unfair_lock_trylock(os_unfair_lock_t lock) noexcept {
    ++callsOnThisThread;
    std::uint32_t state = kFree;
    return lock->_os_unfair_lock_opaque.compare_exchange_strong(state, kHeld, std::memory_order_acquire);
}

void os_unfair_lock_unlock(os_unfair_lock_t lock) noexcept {
    if (lock->_os_unfair_lock_opaque.exchange(kFree, std::memory_order_release) == kContended)
        FutexWakeOne(lock->_os_unfair_lock_opaque);
}

namespace os {

std::uint64_t unfairLockCallsOnThisThread() noexcept {
    return callsOnThisThread;
}

} // namespace os
