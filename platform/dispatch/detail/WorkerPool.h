#pragma once

#include "platform/dispatch/detail/Job.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace dispatch::detail {

// The threads behind every global queue. It keeps as many threads running as there are cores and adds one
// whenever a worker blocks in a dispatch wait while work is waiting, up to kMaxThreads, so that blocks
// which wait for each other (a sync onto a busy queue, a group wait) cannot starve the pool. Threads beyond
// the core count end after a few idle seconds. A worker that runs out of work first spins a little while
// for more, one worker at a time, so that a stream of blocks arriving a little apart (a serial queue fed
// by another thread, a group's notification) does not cost a futex wake and wait for each; idle workers
// are woken one after the other (see callWorkerLocked).
class WorkerPool {
public:
    static WorkerPool &shared();

    void submit(Job *job);
    unsigned width() const noexcept { return width_; }
    // Whether jobs wait in the list; a hint, read without the lock.
    bool hasWork() const noexcept { return hasWork_.load(std::memory_order_relaxed); }

    // Called around a dispatch wait; they count only on the pool's own threads.
    void willBlock();
    void didUnblock();

    static constexpr unsigned kMaxThreads = 256;

    // Brackets the last thing a job run by the pool does before its worker returns to the pool (a drain
    // handing its queue back, a block leaving its group): the first job submitted inside wakes no other
    // worker, since this one takes a job from the list as soon as it returns. Waking one would cost a
    // futex wake and a wait, and most often the woken worker would find the job already taken. Outside the
    // pool's threads it does nothing.
    class FinalAct {
    public:
        FinalAct() noexcept;
        ~FinalAct();
        FinalAct(const FinalAct &) = delete;
        FinalAct &operator=(const FinalAct &) = delete;
    };

private:
    WorkerPool();

    // With work listed: answers whether a worker is coming for it, the spinning one or an idle one, and sets
    // `wake` when one has to be notified. Only one idle worker is woken at a time; once awake it calls the
    // next while work remains, so that a thread submitting a batch does not pay a wake-up for each job.
    // Called with mutex_ held.
    bool callWorkerLocked(bool &wake);
    // Whether a new thread should start for waiting work; reserves it when so. Called with mutex_ held.
    bool reserveThreadLocked();
    void start();
    void work();

    const unsigned width_;
    std::mutex mutex_;
    std::condition_variable available_;
    Job *head_ = nullptr;
    Job *tail_ = nullptr;
    // Whether head_ is set (but for a job kept by the worker that submitted it), for the spinning worker to
    // watch without the mutex.
    std::atomic<bool> hasWork_{false};
    // The spinning worker, if any: `claimed` once a submitted job counts on it instead of waking a worker.
    enum class Spinner : std::uint8_t { none, spinning, claimed };
    Spinner spinner_ = Spinner::none;
    unsigned threads_ = 0;
    unsigned idle_ = 0;
    // Idle threads already woken for a submitted job, not yet awake.
    unsigned signalled_ = 0;
    unsigned blocked_ = 0;
};

} // namespace dispatch::detail
