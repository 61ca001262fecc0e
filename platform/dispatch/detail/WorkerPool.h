#pragma once

#include "platform/dispatch/detail/Job.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace dispatch::detail {

// The threads behind every global queue. It keeps as many threads running as there are cores and adds one
// whenever a worker blocks in a dispatch wait while work is waiting, up to kMaxThreads, so that blocks
// which wait for each other (a sync onto a busy queue, a group wait) cannot starve the pool. Threads beyond
// the core count end after a few idle seconds.
class WorkerPool {
public:
    static WorkerPool &shared();

    void submit(Job *job);
    unsigned width() const noexcept { return width_; }

    // Called around a dispatch wait; they count only on the pool's own threads.
    void willBlock();
    void didUnblock();

    static constexpr unsigned kMaxThreads = 256;

private:
    WorkerPool();

    // Whether a new thread should start for waiting work; reserves it when so. Called with mutex_ held.
    bool reserveThreadLocked();
    void start();
    void work();

    const unsigned width_;
    std::mutex mutex_;
    std::condition_variable available_;
    Job *head_ = nullptr;
    Job *tail_ = nullptr;
    unsigned threads_ = 0;
    unsigned idle_ = 0;
    // Idle threads already woken for a submitted job, not yet awake.
    unsigned signalled_ = 0;
    unsigned blocked_ = 0;
};

} // namespace dispatch::detail
