#include "platform/dispatch/detail/JobSlots.h"

#include <atomic>
#include <new>

#include <sanitizer/asan_interface.h>

namespace dispatch::detail {

namespace {

struct FreeSlot {
    FreeSlot *next;
};

// A thread hands its freed slots on in batches, so that one atomic exchange serves many blocks.
constexpr unsigned kHandOnBatch = 64;
// Beyond about this many slots in the shared list (2 MiB) freed slots go back to the heap: a burst of
// blocks does not keep its memory for the rest of the process.
constexpr std::size_t kSharedLimit = 16384;

// Pushes link a whole batch in with one compare-and-swap, and the only pop takes the whole list at once:
// with no single-node pop, a node can never be taken away and pushed back between a pusher's read of the
// head and its swap, which is what makes a plain lock-free stack unsafe (the ABA problem).
std::atomic<FreeSlot *> sharedHead{nullptr};
// Approximate: a push racing with a take may go uncounted until the next take.
std::atomic<std::size_t> sharedCount{0};

// Slots freed on this thread are reused first (they are still in this core's cache), then slots taken
// from the shared list.
struct ThreadSlots {
    FreeSlot *freed = nullptr;
    FreeSlot *freedTail = nullptr;
    unsigned freedCount = 0;
    FreeSlot *taken = nullptr;

    ~ThreadSlots();
};

// Trivially destructible, so still readable while the thread's other thread_local objects are destroyed
// (their blocks may be freed then): after the thread's slots are gone, slots come from the heap.
thread_local bool tlsSlotsGone = false;
thread_local ThreadSlots tlsSlots;

// ASan learns that a recycled slot is free memory: a use of a finished job is reported as it would be
// after a heap free. The link word stays readable for the lists.
void markFree(FreeSlot *slot) noexcept {
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(slot) + sizeof(FreeSlot), kJobSlotSize - sizeof(FreeSlot));
}

void markInUse(FreeSlot *slot) noexcept {
    ASAN_UNPOISON_MEMORY_REGION(slot, kJobSlotSize);
}

void freeToHeap(FreeSlot *list) noexcept {
    while (list != nullptr) {
        FreeSlot *next = list->next;
        markInUse(list);
        ::operator delete(list, kJobSlotSize);
        list = next;
    }
}

void handOn(FreeSlot *head, FreeSlot *tail, unsigned count) noexcept {
    if (sharedCount.load(std::memory_order_relaxed) >= kSharedLimit) {
        freeToHeap(head);
        return;
    }
    sharedCount.fetch_add(count, std::memory_order_relaxed);
    FreeSlot *expected = sharedHead.load(std::memory_order_relaxed);
    do {
        tail->next = expected;
    } while (!sharedHead.compare_exchange_weak(expected, head, std::memory_order_release, std::memory_order_relaxed));
}

FreeSlot *takeShared() noexcept {
    FreeSlot *all = sharedHead.exchange(nullptr, std::memory_order_acquire);
    if (all != nullptr)
        sharedCount.store(0, std::memory_order_relaxed);
    return all;
}

ThreadSlots::~ThreadSlots() {
    tlsSlotsGone = true;
    freeToHeap(freed);
    freeToHeap(taken);
}

} // namespace

void *allocateJobSlot() {
    if (!tlsSlotsGone) {
        ThreadSlots &slots = tlsSlots;
        FreeSlot *slot = slots.freed;
        if (slot != nullptr) {
            slots.freed = slot->next;
            --slots.freedCount;
        } else {
            if (slots.taken == nullptr)
                slots.taken = takeShared();
            slot = slots.taken;
            if (slot != nullptr)
                slots.taken = slot->next;
        }
        if (slot != nullptr) {
            markInUse(slot);
            return slot;
        }
    }
    return ::operator new(kJobSlotSize);
}

void releaseJobSlot(void *storage) noexcept {
    if (tlsSlotsGone) {
        ::operator delete(storage, kJobSlotSize);
        return;
    }
    ThreadSlots &slots = tlsSlots;
    auto *slot = new (storage) FreeSlot{slots.freed};
    markFree(slot);
    if (slots.freed == nullptr)
        slots.freedTail = slot;
    slots.freed = slot;
    if (++slots.freedCount == kHandOnBatch) {
        handOn(slots.freed, slots.freedTail, slots.freedCount);
        slots.freed = slots.freedTail = nullptr;
        slots.freedCount = 0;
    }
}

} // namespace dispatch::detail
