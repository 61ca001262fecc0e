#pragma once

#include <chrono>

namespace dispatch::detail {

// How long a thread spins before it sleeps or gives up its turn (a pool worker out of work, a serial queue's
// drain before it hands the queue back, a semaphore's waiter): longer than the gap between blocks that one
// thread dispatches in a row or a short block's round trip, and short against the futex wake and wait it
// saves on a loaded virtual machine.
inline constexpr std::chrono::microseconds kSpinTime{20};

inline void relaxCpu() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `ready` holds (answers true) or `limit` has passed (answers false).
template <typename Predicate>
bool spinUntil(Predicate ready, std::chrono::nanoseconds limit = kSpinTime) noexcept {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned spin = 1; !ready(); ++spin) {
        relaxCpu();
        if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until)
            return false;
    }
    return true;
}

inline void spinFor(std::chrono::nanoseconds time) noexcept {
    spinUntil([] { return false; }, time);
}

} // namespace dispatch::detail
