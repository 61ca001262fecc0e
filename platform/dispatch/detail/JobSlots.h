#pragma once

#include <cstddef>

namespace dispatch::detail {

// Storage for the jobs of small blocks, which is most of them (a block capturing a few pointers or a
// shared_ptr). A stream of async calls would otherwise cost a malloc on the submitting thread and a free on
// the worker for every block: the worker's frees never refill the submitter's own malloc cache, so each
// allocation went to the shared arena under its lock, close to half the time of a hand-off. Freed slots
// reach any thread again through a lock-free list; the few kept back stay bounded.
inline constexpr std::size_t kJobSlotSize = 128;

// A slot of kJobSlotSize bytes, aligned as operator new aligns; throws std::bad_alloc as it does.
void *allocateJobSlot();
// Takes back a slot from allocateJobSlot, on any thread.
void releaseJobSlot(void *slot) noexcept;

} // namespace dispatch::detail
