#include "platform/dispatch/detail/WorkerPool.h"

#include "platform/dispatch/detail/Log.h"
#include "platform/dispatch/detail/ThreadContext.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

namespace dispatch::detail {

namespace {

// How long a thread beyond the core count stays idle before it ends.
constexpr auto kIdleLifetime = std::chrono::seconds(5);

thread_local bool tlsIsWorker = false;

} // namespace

WorkerPool &WorkerPool::shared() {
    // Never destroyed: detached workers may still run blocks while static objects are torn down at exit.
    static auto *pool = new WorkerPool;
    return *pool;
}

WorkerPool::WorkerPool() : width_(std::max(2u, std::thread::hardware_concurrency())) {}

void WorkerPool::submit(Job *job) {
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
        if (idle_ > signalled_) {
            ++signalled_;
            wake = true;
        } else {
            spawn = reserveThreadLocked();
        }
    }
    if (wake)
        available_.notify_one();
    if (spawn)
        start();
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
        if (head_ == nullptr)
            tail_ = nullptr;
        lock.unlock();
        {
            Frame frame(job->root);
            job->run();
        }
        lock.lock();
    }
}

} // namespace dispatch::detail
