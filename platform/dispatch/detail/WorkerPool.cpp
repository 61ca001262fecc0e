#include "platform/dispatch/detail/WorkerPool.h"

#include "platform/dispatch/detail/Log.h"
#include "platform/dispatch/detail/Spin.h"
#include "platform/dispatch/detail/ThreadContext.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace dispatch::detail {

namespace {

// How long a thread beyond the core count stays idle before it ends.
constexpr auto kIdleLifetime = std::chrono::seconds(5);

thread_local bool tlsIsWorker = false;
// Set inside a FinalAct on a worker until the first submission.
thread_local bool tlsKeepNextJob = false;

} // namespace

WorkerPool &WorkerPool::shared() {
    // Never destroyed: detached workers may still run blocks while static objects are torn down at exit.
    static auto *pool = new WorkerPool;
    return *pool;
}

WorkerPool::WorkerPool() : width_(std::max(2u, std::thread::hardware_concurrency())) {}

WorkerPool::FinalAct::FinalAct() noexcept {
    tlsKeepNextJob = tlsIsWorker;
}

WorkerPool::FinalAct::~FinalAct() {
    tlsKeepNextJob = false;
}

void WorkerPool::submit(Job *job) {
    const bool kept = std::exchange(tlsKeepNextJob, false);
    bool wake = false;
    bool spawn = false;
    {
        std::lock_guard lock(mutex_);
        job->next = nullptr;
        if (tail_ != nullptr)
            tail_->next = job;
        else
            head_ = job;
        tail_ = job;
        // In a final act the submitting worker stands for the job, and the spinning worker is not called for
        // it: the job stays on the thread whose caches hold its queue.
        if (!kept) {
            hasWork_.store(true, std::memory_order_relaxed);
            if (!callWorkerLocked(wake))
                spawn = reserveThreadLocked();
        }
    }
    if (wake)
        available_.notify_one();
    if (spawn)
        start();
}

bool WorkerPool::callWorkerLocked(bool &wake) {
    wake = false;
    if (spinner_ == Spinner::spinning) {
        spinner_ = Spinner::claimed;
        return true;
    }
    if (idle_ <= signalled_)
        return false;
    if (signalled_ == 0 && spinner_ != Spinner::claimed) {
        ++signalled_;
        wake = true;
    }
    return true;
}

bool WorkerPool::reserveThreadLocked() {
    const unsigned running = threads_ - blocked_ - (idle_ - signalled_);
    if (head_ == nullptr || idle_ > signalled_ || running >= width_ || threads_ >= kMaxThreads)
        return false;
    ++threads_;
    return true;
}

void WorkerPool::willBlock() {
    if (!tlsIsWorker)
        return;
    bool spawn;
    {
        std::lock_guard lock(mutex_);
        ++blocked_;
        spawn = reserveThreadLocked();
    }
    if (spawn)
        start();
}

void WorkerPool::didUnblock() {
    if (!tlsIsWorker)
        return;
    std::lock_guard lock(mutex_);
    --blocked_;
}

void WorkerPool::start() {
    try {
        std::thread([this] { work(); }).detach();
    } catch (const std::system_error &error) {
        std::lock_guard lock(mutex_);
        --threads_;
        if (threads_ == 0)
            fatal(std::string("Error starting a dispatch worker thread: ") + error.what());
        logInfo(std::string("Error starting a dispatch worker thread: ") + error.what());
    }
}

void WorkerPool::work() {
    tlsIsWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (head_ == nullptr && spinner_ == Spinner::none) {
            spinner_ = Spinner::spinning;
            lock.unlock();
            spinUntil([this] { return hasWork_.load(std::memory_order_relaxed); });
            lock.lock();
            // Whether claimed or not, the job it was counted for is listed now (or already taken).
            spinner_ = Spinner::none;
        }
        while (head_ == nullptr) {
            ++idle_;
            const bool timedOut = available_.wait_for(lock, kIdleLifetime) == std::cv_status::timeout;
            --idle_;
            if (signalled_ > 0)
                --signalled_;
            if (timedOut && head_ == nullptr && threads_ > width_) {
                --threads_;
                return;
            }
        }
        Job *job = head_;
        head_ = job->next;
        bool wakeNext = false;
        if (head_ == nullptr) {
            tail_ = nullptr;
            hasWork_.store(false, std::memory_order_relaxed);
        } else {
            callWorkerLocked(wakeNext);
        }
        lock.unlock();
        if (wakeNext)
            available_.notify_one();
        {
            Frame frame(job->root);
            job->run();
        }
        lock.lock();
    }
}

} // namespace dispatch::detail
