#pragma once

#include "platform/dispatch/DispatchTimeInterval.h"
#include "platform/dispatch/detail/FunctionRef.h"

#include <condition_variable>
#include <mutex>

namespace dispatch::detail {

// Where the main queue reports that it has work, and where the main thread's run loop waits for it and
// drains it.
class MainRunLoop {
public:
    static MainRunLoop &shared();

    void schedule();
    // Drains the main queue on the main thread until `done` holds (checked before each turn and after the
    // last) or the timeout passes; answers `done()`.
    bool runUntil(FunctionRef<bool()> done, DispatchTimeInterval timeout);
    bool mainQueueIsIdle();

private:
    MainRunLoop() = default;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool scheduled_ = false;
};

} // namespace dispatch::detail
