#pragma once

#include "platform/appkit/MainQueueTimer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace appkit {

// Shows one of several things at a time and moves to the next every 5 s (leeway 250 ms), round and round:
// the artwork and the text line of the player status bar. start(count, show) calls show(0) at once and,
// for two or more, show of the next index modulo count at each fire; with fewer than two it starts no
// timer. start() again or stop() cancels the running cycle, and its handler never runs again; so does the
// cycle timer's destruction. Runs on a MainQueueTimer, so ManualTimers fires it in tests. Main thread only.
class CycleTimer {
public:
    static constexpr std::int64_t intervalSeconds = 5;
    static constexpr std::int64_t leewayMilliseconds = 250;

    explicit CycleTimer(std::string name = {}) : timer_(std::move(name)) {}

    // A count of 0 shows nothing and only stops the running cycle.
    void start(std::size_t count, std::function<void(std::size_t index)> show);
    void stop() { timer_.cancel(); }
    bool isCycling() const { return timer_.isRunning(); }

private:
    MainQueueTimer timer_;
};

} // namespace appkit
