#include "platform/dispatch/detail/Timers.h"

#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/DispatchWallTime.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace dispatch::detail {

namespace {

// Wall-clock deadlines are re-read at least this often, so that a change of the system's time is noticed.
constexpr std::uint64_t kWallRecheck = 1'000'000'000;
// The longest single sleep; it keeps the steady_clock arithmetic far from overflow.
constexpr std::uint64_t kLongestSleep = 3600ull * 1'000'000'000;

// The heap's top is the entry due first.
bool later(const auto &a, const auto &b) {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
}

} // namespace

Timers &Timers::shared() {
    // Never destroyed: its detached thread runs until the process ends.
    static auto *timers = new Timers;
    return *timers;
}

Timers::Timers() {
    std::thread([this] { run(); }).detach();
}

void Timers::schedule(Clock clock, std::uint64_t deadline, std::function<void()> fire) {
    {
        std::lock_guard lock(mutex_);
        std::vector<Entry> &heap = clock == Clock::monotonic ? monotonic_ : wall_;
        heap.push_back(Entry{deadline, sequence_++, std::move(fire)});
        std::push_heap(heap.begin(), heap.end(), later<Entry, Entry>);
    }
    changed_.notify_one();
}

void Timers::collectDue(std::vector<Entry> &heap, std::uint64_t now, std::vector<Entry> &due) {
    while (!heap.empty() && heap.front().deadline <= now) {
        std::pop_heap(heap.begin(), heap.end(), later<Entry, Entry>);
        due.push_back(std::move(heap.back()));
        heap.pop_back();
    }
}

void Timers::run() {
    std::vector<Entry> due;
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::uint64_t monotonicNow = DispatchTime::now().uptimeNanoseconds();
        const std::uint64_t wallNow = DispatchWallTime::now().nanosecondsSince1970();
        collectDue(monotonic_, monotonicNow, due);
        collectDue(wall_, wallNow, due);
        if (!due.empty()) {
            lock.unlock();
            for (Entry &entry : due)
                entry.fire();
            due.clear();
            lock.lock();
            continue;
        }
        std::uint64_t sleep = kLongestSleep;
        if (!monotonic_.empty())
            sleep = std::min(sleep, monotonic_.front().deadline - monotonicNow);
        if (!wall_.empty())
            sleep = std::min({sleep, wall_.front().deadline - wallNow, kWallRecheck});
        changed_.wait_for(lock, std::chrono::nanoseconds(sleep));
    }
}

} // namespace dispatch::detail
