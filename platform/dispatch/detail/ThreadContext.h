#pragma once

#include <condition_variable>
#include <mutex>

namespace dispatch {
class DispatchQueue;
}

namespace dispatch::detail {

// The queues whose blocks the current thread is running, innermost last: a drain, a synchronous call or a
// pool job pushes one for as long as it runs. Together with the target chains of those queues they tell
// which queues a thread holds (for the deadlock check of `sync` and for dispatchPrecondition) and which
// queue's specific values DispatchQueue::getSpecific reads.
class Frame {
public:
    explicit Frame(const DispatchQueue *queue) noexcept;
    ~Frame();
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    static const Frame *innermost() noexcept;

    const DispatchQueue *const queue;
    const Frame *const outer;
};

// The process's initial thread, which owns the main queue.
bool isMainThread() noexcept;

// Brackets a wait inside dispatch (sync, group, semaphore, work item) so that the worker pool can start
// another thread while one of its workers is blocked.
class BlockingScope {
public:
    BlockingScope() noexcept;
    ~BlockingScope();
    BlockingScope(const BlockingScope &) = delete;
    BlockingScope &operator=(const BlockingScope &) = delete;

private:
    bool counted_;
};

// A one-shot signal between two threads. signal() touches nothing after releasing the mutex, so the
// waiting side may destroy the event as soon as wait() returns.
class Event {
public:
    void signal() noexcept {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        condition_.notify_one();
    }

    void wait() noexcept {
        BlockingScope blocking;
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [this] { return signalled_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
};

} // namespace dispatch::detail
