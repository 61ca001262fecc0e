/*
 * Forwards each public main-queue call to the single detail::MainRunLoop. runMainQueueUntilIdle is
 * runUntil with the loop's own idle check as its condition.
 */
#include "platform/dispatch/MainQueue.h"

#include "platform/dispatch/detail/MainRunLoop.h"

namespace dispatch {

bool runMainQueueUntilIdle(DispatchTimeInterval timeout) {
    detail::MainRunLoop &loop = detail::MainRunLoop::shared();
    // FunctionRef only refers to this lambda, which lives until runUntil returns.
    return loop.runUntil([&] { return loop.mainQueueIsIdle(); }, timeout);
}

bool runMainQueueUntil(const std::function<bool()> &predicate, DispatchTimeInterval timeout) {
    return detail::MainRunLoop::shared().runUntil(predicate, timeout);
}

void setMainQueueWakeHook(MainQueueWakeHook hook) noexcept {
    detail::MainRunLoop::shared().setWakeHook(hook);
}

void drainMainQueueOnce() {
    detail::MainRunLoop::shared().drainOnce();
}

bool mainQueueIsIdle() {
    return detail::MainRunLoop::shared().mainQueueIsIdle();
}

} // namespace dispatch
