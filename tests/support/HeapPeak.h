#pragma once

// The most heap memory that the process held at once, over what it held when the measuring began,
// through AddressSanitizer's allocator hooks (the build the tests run in): every allocation and free of
// every thread counts while a HeapPeak lives. One measures at a time. ThreadSanitizer's hooks miss
// the aligned allocations, which FFmpeg makes all of its, so it measures nothing there: a test bounds
// the heap where available() says it is measured and checks the rest of what it checks everywhere.

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define LYRAFON_HEAP_PEAK_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LYRAFON_HEAP_PEAK_HOOKS 1
#endif
#endif
#ifndef LYRAFON_HEAP_PEAK_HOOKS
#define LYRAFON_HEAP_PEAK_HOOKS 0
#endif

#if LYRAFON_HEAP_PEAK_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, std::size_t),
                                                         void (*freeHook)(const volatile void *));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif

namespace test_support {

class HeapPeak {
public:
    HeapPeak() noexcept {
        held() = 0;
        peak() = 0;
        measuring().store(true);
    }
    ~HeapPeak() { measuring().store(false); }
    HeapPeak(const HeapPeak &) = delete;
    HeapPeak &operator=(const HeapPeak &) = delete;

    static bool available() noexcept {
#if LYRAFON_HEAP_PEAK_HOOKS
        return installed;
#else
        return false;
#endif
    }

    std::size_t bytes() const noexcept {
        return static_cast<std::size_t>(peak().load());
    }

private:
    // Blocks freed while measuring that were allocated before may take the count below zero.
    static std::atomic<std::int64_t> &held() noexcept {
        static std::atomic<std::int64_t> value{0};
        return value;
    }
    static std::atomic<std::int64_t> &peak() noexcept {
        static std::atomic<std::int64_t> value{0};
        return value;
    }
    static std::atomic<bool> &measuring() noexcept {
        static std::atomic<bool> value{false};
        return value;
    }

#if LYRAFON_HEAP_PEAK_HOOKS
    static void allocated(const volatile void *, std::size_t size) noexcept {
        if (!measuring().load(std::memory_order_relaxed))
            return;
        const std::int64_t now = held().fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
        std::int64_t highest = peak().load();
        while (now > highest && !peak().compare_exchange_weak(highest, now)) {
        }
    }

    // The hook runs while the block is still allocated, so its size can be asked.
    static void freed(const volatile void *block) noexcept {
        if (block != nullptr && measuring().load(std::memory_order_relaxed))
            held().fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(block)));
    }

    static inline const bool installed = __sanitizer_install_malloc_and_free_hooks(&allocated, &freed) != 0;
#endif
};

} // namespace test_support
