#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/DispatchWorkItem.h"
#include "platform/dispatch/detail/Log.h"
#include "platform/dispatch/detail/MainRunLoop.h"
#include "platform/dispatch/detail/Spin.h"
#include "platform/dispatch/detail/ThreadContext.h"
#include "platform/dispatch/detail/Timers.h"
#include "platform/dispatch/detail/WorkerPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>

namespace dispatch {

namespace {

// How many blocks a serial queue runs in one turn before it lets its target serve other work.
constexpr unsigned kDrainBudget = 64;
// How long a drain waiting for more blocks lets them gather once the first has come.
constexpr std::chrono::microseconds kGatherTime{5};

// A sync caller waiting for a busy queue. The drain that reaches it does not run it but hands the queue
// over: the caller then owns the queue and runs its block on its own thread.
class SyncWaiter final : public detail::Job {
public:
    SyncWaiter() noexcept : Job(Kind::syncWaiter) {}
    void run() noexcept override { granted.signal(); }

    detail::Event granted;
};

// A sync onto the main queue, or through it: the block runs on the main thread while the caller waits.
class MainThreadSyncJob final : public detail::Job {
public:
    MainThreadSyncJob(detail::FunctionRef<void()> block, const DispatchQueue *leaf) noexcept
        : Job(Kind::block), block_(block), leaf_(leaf) {}

    void run() noexcept override {
        {
            detail::Frame frame(leaf_);
            block_();
        }
        finished.signal();
    }

    detail::Event finished;

private:
    detail::FunctionRef<void()> block_;
    const DispatchQueue *leaf_;
};

// The shared state of one concurrentPerform. Pool helpers co-own it, so one that starts after the caller
// has returned finds no index left and touches nothing else.
struct ConcurrentLoop {
    ConcurrentLoop(std::size_t iterations, detail::FunctionRef<void(std::size_t)> block)
        : iterations(iterations), block(block), remaining(iterations) {}

    // Claims and runs indices until none is left.
    void work() noexcept {
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= iterations)
                return;
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    block(index);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!error)
                        error = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
            if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard lock(mutex);
                done = true;
                finished.notify_all();
            }
        }
    }

    const std::size_t iterations;
    const detail::FunctionRef<void(std::size_t)> block;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> remaining;
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
};

class ConcurrentLoopHelper final : public detail::Job {
public:
    explicit ConcurrentLoopHelper(std::shared_ptr<ConcurrentLoop> loop) noexcept
        : Job(Kind::block), loop_(std::move(loop)) {}

    void run() noexcept override {
        loop_->work();
        delete this;
    }

private:
    ~ConcurrentLoopHelper() = default;

    std::shared_ptr<ConcurrentLoop> loop_;
};

} // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label, DispatchQoS qos,
                                                     std::shared_ptr<DispatchQueue> target) {
    if (!target)
        target = global(qos);
    return std::make_shared<DispatchQueue>(Token{}, Kind::serial, std::move(label), qos, std::move(target));
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(DispatchQoS qos) {
    // The roots are never destroyed: pool threads may run their blocks while static objects are torn down.
    static const auto *roots = [] {
        auto make = [](const char *label, DispatchQoS qos) {
            return std::make_shared<DispatchQueue>(Token{}, Kind::concurrent, label, qos, nullptr);
        };
        return new std::array<std::shared_ptr<DispatchQueue>, 5>{
            make("dispatch.global.background", DispatchQoS::background),
            make("dispatch.global.utility", DispatchQoS::utility),
            make("dispatch.global.default", DispatchQoS::default_),
            make("dispatch.global.userInitiated", DispatchQoS::userInitiated),
            make("dispatch.global.userInteractive", DispatchQoS::userInteractive),
        };
    }();
    switch (qos) {
    case DispatchQoS::background: return (*roots)[0];
    case DispatchQoS::utility: return (*roots)[1];
    case DispatchQoS::userInitiated: return (*roots)[3];
    case DispatchQoS::userInteractive: return (*roots)[4];
    case DispatchQoS::default_:
    case DispatchQoS::unspecified: break;
    }
    return (*roots)[2];
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static const auto *queue = new std::shared_ptr<DispatchQueue>(
        std::make_shared<DispatchQueue>(Token{}, Kind::main, "dispatch.main", DispatchQoS::userInteractive, nullptr));
    return *queue;
}

DispatchQueue::DispatchQueue(Token, Kind kind, std::string label, DispatchQoS qos,
                             std::shared_ptr<DispatchQueue> target)
    : kind_(kind), label_(std::move(label)), qos_(qos), target_(std::move(target)) {}

DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::async(const std::shared_ptr<DispatchWorkItem> &workItem) {
    async(nullptr, workItem);
}

void DispatchQueue::async(const std::shared_ptr<DispatchGroup> &group,
                          const std::shared_ptr<DispatchWorkItem> &workItem) {
    async(group, workItem->qos(), [workItem] { workItem->perform(); });
}

void DispatchQueue::sync(const std::shared_ptr<DispatchWorkItem> &workItem) {
    sync([&] { workItem->perform(); });
}

void DispatchQueue::asyncAfter(DispatchTime deadline, const std::shared_ptr<DispatchWorkItem> &workItem) {
    asyncAfter(deadline, [workItem] { workItem->perform(); });
}

void DispatchQueue::asyncAfter(DispatchWallTime wallDeadline, const std::shared_ptr<DispatchWorkItem> &workItem) {
    asyncAfter(wallDeadline, [workItem] { workItem->perform(); });
}

void DispatchQueue::enqueue(detail::Job *job) {
    if (kind_ == Kind::concurrent) {
        job->root = this;
        detail::WorkerPool::shared().submit(job);
        return;
    }
    // Told before the job is listed: once it is, the queue may end (a drain runs the job, whose captures
    // may hold the last reference) and nothing here may touch it unless it is to be woken. It is a hint
    // only, read by a drain waiting for more; the drain reads the list itself under the lock, so a hint that
    // comes early costs at most one more look.
    if (!listed_.load(std::memory_order_relaxed))
        listed_.store(true, std::memory_order_relaxed);
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        job->next = nullptr;
        if (tail_ != nullptr)
            tail_->next = job;
        else
            head_ = job;
        tail_ = job;
        if (!owned_) {
            owned_ = true;
            keepAlive_ = shared_from_this();
            wake = true;
        }
    }
    if (wake)
        schedule();
}

void DispatchQueue::enqueueAfter(bool wallClock, std::uint64_t deadline, detail::Job *job) {
    try {
        detail::Timers::shared().schedule(wallClock ? detail::Timers::Clock::wall : detail::Timers::Clock::monotonic,
                                          deadline, [queue = shared_from_this(), job] { queue->enqueue(job); });
    } catch (...) {
        job->discard();
        throw;
    }
}

void DispatchQueue::schedule() {
    if (kind_ == Kind::main)
        detail::MainRunLoop::shared().schedule();
    else
        target_->enqueue(&drainJob_);
}

void DispatchQueue::DrainJob::run() noexcept {
    queue_.drain();
}

void DispatchQueue::drain() noexcept {
    // Declared first so that it is released last: the queue may end with it.
    std::shared_ptr<DispatchQueue> keepAlive;
    detail::Frame frame(this);
    // A queue drained straight on a pool thread waits a moment for more blocks before it hands itself
    // back: a queue fed by another thread would otherwise run dry between nearly every two blocks and be
    // rescheduled through the pool for each. (Under a serial target the wait would hold the target's other
    // queues up, and the main thread has its event loop to serve.)
    const bool waitsForMore = kind_ == Kind::serial && target_->kind_ == Kind::concurrent;
    unsigned ran = 0;
    for (;;) {
        detail::Job *batch;
        detail::Job *batchTail;
        {
            std::unique_lock lock(mutex_);
            if (head_ == nullptr && waitsForMore) {
                lock.unlock();
                // Other work for the pool ends the wait: this worker may be the one to run it.
                const detail::WorkerPool &pool = detail::WorkerPool::shared();
                if (detail::spinUntil([&] { return listed_.load(std::memory_order_relaxed) || pool.hasWork(); }) &&
                    listed_.load(std::memory_order_relaxed)) {
                    // Let a few more blocks come before taking the lock from the thread that lists them:
                    // taking each block as it comes moved the lock between the two cores for every block.
                    detail::spinFor(kGatherTime);
                }
                lock.lock();
            }
            if (head_ == nullptr) {
                owned_ = false;
                keepAlive = std::move(keepAlive_);
                return;
            }
            if (ran >= kDrainBudget) {
                // A turn on the pool ends only for other work: handing the drain back with nothing else
                // listed would only move it to another worker, whose caches hold none of the queue.
                if (!waitsForMore || detail::WorkerPool::shared().hasWork())
                    break;
                ran = 0;
            }
            batch = head_;
            batchTail = tail_;
            head_ = tail_ = nullptr;
            listed_.store(false, std::memory_order_relaxed);
        }
        // Blocks not run in this turn go back in front of those that arrived meanwhile.
        auto putBack = [&] {
            if (batch == nullptr)
                return;
            std::lock_guard lock(mutex_);
            batchTail->next = head_;
            head_ = batch;
            if (tail_ == nullptr)
                tail_ = batchTail;
            listed_.store(true, std::memory_order_relaxed);
        };
        while (batch != nullptr) {
            detail::Job *job = batch;
            batch = job->next;
            if (job->kind == detail::Job::Kind::syncWaiter) {
                putBack();
                job->run();
                return;
            }
            job->run();
            // The main thread's turn ends at the budget even within a batch, so that the UI's event loop gets
            // its events in between; a pool thread finishes its batch, which keeps hand-offs cheap.
            if (++ran >= kDrainBudget && kind_ == Kind::main) {
                putBack();
                break;
            }
        }
    }
    // On a pool thread the drain job goes back to the pool's list, and this worker picks it up again
    // unless other work came first: no other worker needs waking.
    detail::WorkerPool::FinalAct finalAct;
    schedule();
}

bool DispatchQueue::isIdle() {
    std::lock_guard lock(mutex_);
    return !owned_;
}

void DispatchQueue::acquire() {
    std::unique_lock lock(mutex_);
    if (!owned_) {
        owned_ = true;
        return;
    }
    SyncWaiter waiter;
    if (tail_ != nullptr)
        tail_->next = &waiter;
    else
        head_ = &waiter;
    tail_ = &waiter;
    listed_.store(true, std::memory_order_relaxed);
    lock.unlock();
    waiter.granted.wait();
}

void DispatchQueue::release() {
    std::shared_ptr<DispatchQueue> keepAlive;
    {
        std::lock_guard lock(mutex_);
        if (head_ == nullptr) {
            owned_ = false;
            keepAlive = std::move(keepAlive_);
            return;
        }
        if (!keepAlive_)
            keepAlive_ = shared_from_this();
    }
    schedule();
}

void DispatchQueue::runSync(detail::FunctionRef<void()> block) {
    for (const DispatchQueue *level = this; level != nullptr; level = level->target_.get()) {
        if (level->kind_ != Kind::concurrent && currentThreadHolds(*level)) {
            detail::fatal("Error dispatching synchronously onto queue \"" + label_ +
                          "\": the calling thread already runs on queue \"" + level->label_ +
                          "\", so the call would wait for itself forever");
        }
    }
    syncThrough(block, this);
}

void DispatchQueue::syncThrough(detail::FunctionRef<void()> block, const DispatchQueue *leaf) {
    switch (kind_) {
    case Kind::concurrent: {
        detail::Frame frame(leaf);
        block();
        return;
    }
    case Kind::main: {
        MainThreadSyncJob job(block, leaf);
        enqueue(&job);
        job.finished.wait();
        return;
    }
    case Kind::serial:
        acquire();
        target_->syncThrough(block, leaf);
        release();
        return;
    }
}

void DispatchQueue::storeSpecific(std::uint64_t key, std::shared_ptr<const void> value) {
    std::shared_ptr<const void> previous;
    std::lock_guard lock(specificsMutex_);
    if (value) {
        std::shared_ptr<const void> &slot = specifics_[key];
        previous = std::exchange(slot, std::move(value));
    } else if (auto found = specifics_.find(key); found != specifics_.end()) {
        previous = std::move(found->second);
        specifics_.erase(found);
    }
}

std::shared_ptr<const void> DispatchQueue::loadSpecific(std::uint64_t key) const {
    std::lock_guard lock(specificsMutex_);
    auto found = specifics_.find(key);
    return found != specifics_.end() ? found->second : nullptr;
}

std::shared_ptr<const void> DispatchQueue::loadCurrentSpecific(std::uint64_t key) {
    const DispatchQueue *current = nullptr;
    if (const detail::Frame *frame = detail::Frame::innermost())
        current = frame->queue;
    else if (detail::isMainThread())
        current = main().get();
    for (const DispatchQueue *queue = current; queue != nullptr; queue = queue->target_.get()) {
        if (std::shared_ptr<const void> value = queue->loadSpecific(key))
            return value;
    }
    return nullptr;
}

void DispatchQueue::runConcurrently(std::size_t iterations, detail::FunctionRef<void(std::size_t)> block) {
    if (iterations == 0)
        return;
    auto loop = std::make_shared<ConcurrentLoop>(iterations, block);
    detail::WorkerPool &pool = detail::WorkerPool::shared();
    const DispatchQueue *root = global().get();
    const std::size_t helpers = std::min<std::size_t>(iterations - 1, pool.width() - 1);
    for (std::size_t i = 0; i < helpers; ++i) {
        auto *helper = new ConcurrentLoopHelper(loop);
        helper->root = root;
        pool.submit(helper);
    }
    loop->work();
    {
        std::unique_lock lock(loop->mutex);
        if (!loop->done) {
            lock.unlock();
            detail::BlockingScope blocking;
            lock.lock();
            loop->finished.wait(lock, [&] { return loop->done; });
        }
    }
    if (loop->error)
        std::rethrow_exception(loop->error);
}

bool currentThreadHolds(const DispatchQueue &queue) noexcept {
    if (queue.kind_ == DispatchQueue::Kind::main && detail::isMainThread())
        return true;
    for (const detail::Frame *frame = detail::Frame::innermost(); frame != nullptr; frame = frame->outer) {
        for (const DispatchQueue *level = frame->queue; level != nullptr; level = level->target_.get()) {
            if (level == &queue)
                return true;
        }
    }
    return false;
}

} // namespace dispatch
