#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace dispatch::detail {

// One thread that waits for the deadlines of asyncAfter and of timer sources and hands the due work on.
// It never runs a caller's block itself.
class Timers {
public:
    enum class Clock : std::uint8_t { monotonic, wall };

    static Timers &shared();

    // Calls `fire` on the timer thread once `clock` has reached `deadline` (nanoseconds; UINT64_MAX never
    // comes). Entries that fall due together fire in deadline order, and in scheduling order for equal
    // deadlines. `fire` must return quickly and must not wait.
    void schedule(Clock clock, std::uint64_t deadline, std::function<void()> fire);

private:
    struct Entry {
        std::uint64_t deadline;
        std::uint64_t sequence;
        std::function<void()> fire;
    };

    Timers();
    void run();
    void collectDue(std::vector<Entry> &heap, std::uint64_t now, std::vector<Entry> &due);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> monotonic_;
    std::vector<Entry> wall_;
    std::uint64_t sequence_ = 0;
};

} // namespace dispatch::detail
