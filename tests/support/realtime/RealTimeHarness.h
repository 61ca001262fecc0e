#pragma once

#include <cstdint>

#include "platform/coreaudio/VirtualOutputDevice.h"

namespace test_support {

// Proves that render cycles keep the real-time rules: counts, on the thread running a cycle and only
// while it runs, the allocations and frees (through the sanitizers' allocator hooks) and the lock
// and wait calls (pthread mutexes, read-write and spin locks, condition and semaphore waits, all
// interposed by this object library, and the unfair lock's own per-thread count).
//
// Install it as a virtual output device's cycle observer. One harness counts at a time.
class RealTimeHarness final : public coreaudio::VirtualOutputDevice::CycleObserver {
public:
    struct Counts {
        std::uint64_t cycles = 0;
        std::uint64_t allocations = 0;
        std::uint64_t frees = 0;
        std::uint64_t locks = 0;
        std::uint64_t waits = 0;
    };

    RealTimeHarness();
    ~RealTimeHarness();
    RealTimeHarness(const RealTimeHarness &) = delete;
    RealTimeHarness &operator=(const RealTimeHarness &) = delete;

    // Allocations are counted only in a sanitizer build; elsewhere they stay 0.
    static bool countsAllocations() noexcept;

    void cycleWillRender() noexcept override;
    void cycleDidRender() noexcept override;

    Counts counts() const noexcept;
    void clear() noexcept;
};

} // namespace test_support

// A test that needs the allocation count skips with a message where it cannot be had.
#define SKIP_WITHOUT_ALLOCATION_COUNTING()                                                                             \
    do {                                                                                                               \
        if (!::test_support::RealTimeHarness::countsAllocations())                                                     \
            GTEST_SKIP() << "Counting allocations needs a sanitizer build (the allocator hooks of its runtime)";       \
    } while (0)
