#pragma once

#include "platform/dispatch/DispatchTimeInterval.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/detail/FunctionRef.h"

#include <atomic>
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
    void setWakeHook(MainQueueWakeHook hook) noexcept { hook_.store(hook, std::memory_order_release); }
    // One turn of the main queue, for an event loop that installed a wake hook.
    void drainOnce();

private:
    MainRunLoop() = default;
    static bool insideMainQueueBlock();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool scheduled_ = false;
    std::atomic<MainQueueWakeHook> hook_{nullptr};
};

} // namespace dispatch::detail
