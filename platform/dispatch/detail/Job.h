#pragma once

#include "platform/dispatch/detail/JobSlots.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace dispatch {
class DispatchGroup;
class DispatchQueue;
} // namespace dispatch

namespace dispatch::detail {

// One unit of work on a serial queue's list or on the worker pool's list; a job sits in at most one list
// at a time. Once run() has been entered the caller must not touch the job again: block jobs delete
// themselves, and a queue's drain job may end together with its queue.
class Job {
public:
    enum class Kind : std::uint8_t { block, drain, syncWaiter };

    explicit Job(Kind kind) noexcept : kind(kind) {}
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    virtual void run() noexcept = 0;
    // Frees a job that will never run (a notification whose group or work item ended first).
    virtual void discard() noexcept {}

    Job *next = nullptr;
    // The global queue a job handed to the worker pool runs under.
    const DispatchQueue *root = nullptr;
    const Kind kind;

protected:
    ~Job() = default;
};

// `lastActOfPoolJob`: the block ran as a job of the worker pool, which the worker returns to right after.
void leaveGroup(DispatchGroup &group, bool lastActOfPoolJob);
// Reports the exception escaping a dispatched block and terminates: the block's queue was left in an
// unknown state, which no caller could observe or repair.
[[noreturn]] void terminateOnEscapingException() noexcept;

// A dispatched block: one allocation holds the job and the callable, a recycled slot when it fits in one.
// With a group, the group stays entered until the block has returned and its captures are gone.
template <typename F>
class BlockJob final : public Job {
public:
    template <typename G>
    BlockJob(G &&block, std::shared_ptr<DispatchGroup> group)
        : Job(Kind::block), block_(std::forward<G>(block)), group_(std::move(group)) {}

    void run() noexcept override {
        try {
            block_();
        } catch (...) {
            terminateOnEscapingException();
        }
        std::shared_ptr<DispatchGroup> group = std::move(group_);
        // Only a global queue's blocks go to the pool as they are, with their root set.
        const bool poolJob = root != nullptr;
        delete this;
        if (group) {
            leaveGroup(*group, poolJob);
        }
    }

    void discard() noexcept override { delete this; }

    static void *operator new(std::size_t size) {
        return size <= kJobSlotSize ? allocateJobSlot() : ::operator new(size);
    }
    static void operator delete(void *job, std::size_t size) noexcept {
        if (size <= kJobSlotSize)
            releaseJobSlot(job);
        else
            ::operator delete(job, size);
    }
    // An over-aligned block bypasses the slots, which are aligned only as operator new aligns.
    static void *operator new(std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
    static void operator delete(void *job, std::size_t size, std::align_val_t alignment) noexcept {
        ::operator delete(job, size, alignment);
    }

private:
    ~BlockJob() = default;

    F block_;
    std::shared_ptr<DispatchGroup> group_;
};

template <typename F>
Job *makeBlockJob(F &&block, std::shared_ptr<DispatchGroup> group = nullptr) {
    return new BlockJob<std::decay_t<F>>(std::forward<F>(block), std::move(group));
}

} // namespace dispatch::detail
