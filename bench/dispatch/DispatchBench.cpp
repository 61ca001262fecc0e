// Dispatch queues against the plainest alternative: one worker thread fed through a mutex, a condition
// variable and a deque. Each benchmark times both sides in the same iterations and reports
// ratio = dispatch time / reference time, the median over the iterations (target: at most 1 for the
// hand-off and the group notification). The iteration counts are fixed, so that the run ends in well under
// a minute also on a loaded virtual machine, where every futex wait and wake-up costs most.

#include "bench/support/SideBySide.h"
#include "platform/dispatch/Dispatch.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace dispatch;
using bench_support::CompareSideBySide;

class HandOffThread {
public:
    HandOffThread() : worker_([this] { run(); }) {}
    ~HandOffThread() {
        post({});
        worker_.join();
    }

    // An empty function stops the worker.
    void post(std::function<void()> block) {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
        }
        available_.notify_one();
    }

    void postAndWait(const std::function<void()> &block) {
        std::mutex doneMutex;
        std::condition_variable doneCondition;
        bool done = false;
        post([&] {
            block();
            std::lock_guard lock(doneMutex);
            done = true;
            doneCondition.notify_one();
        });
        std::unique_lock lock(doneMutex);
        doneCondition.wait(lock, [&] { return done; });
    }

private:
    void run() {
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock lock(mutex_);
                available_.wait(lock, [this] { return !blocks_.empty(); });
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            if (!block)
                return;
            block();
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> blocks_;
    std::thread worker_;
};

constexpr int kBatch = 10'000;
constexpr int kRoundTrips = 2'000;

// Throughput of async blocks on a serial queue, fed by one thread, ended by one round trip.
void AsyncHandOff(benchmark::State &state) {
    auto queue = DispatchQueue::create("org.lyrafon.bench.hand-off");
    HandOffThread thread;
    std::int64_t counter = 0;
    CompareSideBySide(
        state, kBatch,
        [&] {
            for (int i = 0; i < kBatch; ++i)
                queue->async([&counter] { ++counter; });
            queue->sync([] {});
        },
        [&] {
            for (int i = 0; i < kBatch; ++i)
                thread.post([&counter] { ++counter; });
            thread.postAndWait([] {});
        });
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(AsyncHandOff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);

// One `sync` that returns a value, against handing the same block to a worker and waiting for it.
void SyncRoundTrip(benchmark::State &state) {
    auto queue = DispatchQueue::create("org.lyrafon.bench.sync");
    HandOffThread thread;
    int value = 0;
    CompareSideBySide(
        state, kRoundTrips,
        [&] {
            for (int i = 0; i < kRoundTrips; ++i)
                value += queue->sync([i] { return i & 1; });
        },
        [&] {
            for (int i = 0; i < kRoundTrips; ++i)
                thread.postAndWait([&value, i] { value += i & 1; });
        });
    benchmark::DoNotOptimize(value);
}
BENCHMARK(SyncRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

// Eight blocks on a global queue in a group, then the time until a notification on a serial queue
// has run; the reference counts down under a mutex and signals a condition variable.
void GroupNotify(benchmark::State &state) {
    constexpr int kBlocks = 8;
    constexpr int kRounds = 200;
    auto global = DispatchQueue::global();
    auto notifications = DispatchQueue::create("org.lyrafon.bench.notify");
    auto semaphore = DispatchSemaphore::create(0);
    HandOffThread threads[kBlocks];
    std::atomic<int> work{0};
    CompareSideBySide(
        state, kRounds,
        [&] {
            for (int round = 0; round < kRounds; ++round) {
                auto group = DispatchGroup::create();
                for (int i = 0; i < kBlocks; ++i)
                    global->async(group, [&work] { work.fetch_add(1, std::memory_order_relaxed); });
                group->notify(notifications, [&semaphore] { semaphore->signal(); });
                semaphore->wait();
            }
        },
        [&] {
            for (int round = 0; round < kRounds; ++round) {
                std::mutex mutex;
                std::condition_variable emptied;
                int outstanding = kBlocks;
                for (auto &thread : threads) {
                    thread.post([&] {
                        work.fetch_add(1, std::memory_order_relaxed);
                        std::lock_guard lock(mutex);
                        if (--outstanding == 0)
                            emptied.notify_one();
                    });
                }
                std::unique_lock lock(mutex);
                emptied.wait(lock, [&] { return outstanding == 0; });
            }
        });
    benchmark::DoNotOptimize(work.load());
}
BENCHMARK(GroupNotify)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

} // namespace
