#include "hardware/ObjectAllocator.h"

#include <array>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define LYRAFON_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define LYRAFON_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define LYRAFON_POISON(block, size) ((void)(block), (void)(size))
#define LYRAFON_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace halvoria::detail {

namespace {

// Size classes of 16 bytes up to 256; larger blocks are not kept.
constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 16;
// Enough for the objects of a few long lists (devices, controls) between two calls.
constexpr std::uint16_t kBlocksPerClass = 256;

struct FreeBlock {
    FreeBlock *next;
};

// A kept block is poisoned but for its link: the leak checker ignores pointers held in poisoned memory, so a
// list linked through poisoned links would look lost from its second block on while the thread still holds
// it.
void poisonKept(FreeBlock *block, std::size_t size) noexcept {
    LYRAFON_POISON(reinterpret_cast<char *>(block) + sizeof(FreeBlock), size - sizeof(FreeBlock));
}

void unpoisonKept(FreeBlock *block, std::size_t size) noexcept {
    LYRAFON_UNPOISON(block, size);
}

// A thread's kept blocks. Trivially destructible, so that frees that come after the thread's cleanup (from
// other thread-local destructors) still find it, marked gone, and return their blocks.
struct Cache {
    enum class State : std::uint8_t { unused, live, gone };

    std::array<FreeBlock *, kClasses> heads;
    std::array<std::uint16_t, kClasses> counts;
    State state;
};

constinit thread_local Cache cache{};

std::size_t classOf(std::size_t size) noexcept {
    return (size + kGranule - 1) / kGranule - 1;
}

std::size_t classSize(std::size_t sizeClass) noexcept {
    return (sizeClass + 1) * kGranule;
}

// Returns the thread's blocks when it ends.
struct CacheOwner {
    CacheOwner() noexcept { cache.state = Cache::State::live; }
    ~CacheOwner() {
        cache.state = Cache::State::gone;
        for (std::size_t sizeClass = 0; sizeClass < kClasses; ++sizeClass) {
            while (FreeBlock *block = cache.heads[sizeClass]) {
                unpoisonKept(block, classSize(sizeClass));
                cache.heads[sizeClass] = block->next;
                ::operator delete(block, classSize(sizeClass));
            }
            cache.counts[sizeClass] = 0;
        }
    }
    void arm() const noexcept {}
};

thread_local const CacheOwner owner;

} // namespace

void *allocateObjectMemory(std::size_t size) {
    if (size == 0 || size > kClasses * kGranule)
        return ::operator new(size);
    const std::size_t sizeClass = classOf(size);
    if (FreeBlock *block = cache.heads[sizeClass]) {
        unpoisonKept(block, classSize(sizeClass));
        cache.heads[sizeClass] = block->next;
        --cache.counts[sizeClass];
        return block;
    }
    // Only threads that make objects keep blocks: one that only drops them returns what it frees.
    if (cache.state == Cache::State::unused)
        owner.arm();
    return ::operator new(classSize(sizeClass));
}

void deallocateObjectMemory(void *block, std::size_t size) noexcept {
    if (block == nullptr)
        return;
    if (size == 0 || size > kClasses * kGranule) {
        ::operator delete(block, size);
        return;
    }
    const std::size_t sizeClass = classOf(size);
    if (cache.state != Cache::State::live || cache.counts[sizeClass] == kBlocksPerClass) {
        ::operator delete(block, classSize(sizeClass));
        return;
    }
    auto *freed = static_cast<FreeBlock *>(block);
    freed->next = cache.heads[sizeClass];
    poisonKept(freed, classSize(sizeClass));
    cache.heads[sizeClass] = freed;
    ++cache.counts[sizeClass];
}

} // namespace halvoria::detail
