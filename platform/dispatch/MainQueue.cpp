#include "platform/dispatch/MainQueue.h"

#include "platform/dispatch/detail/MainRunLoop.h"

namespace dispatch {

bool runMainQueueUntilIdle(DispatchTimeInterval timeout) {
    detail::MainRunLoop &loop = detail::MainRunLoop::shared();
    return loop.runUntil([&] { return loop.mainQueueIsIdle(); }, timeout);
}

bool runMainQueueUntil(const std::function<bool()> &predicate, DispatchTimeInterval timeout) {
    return detail::MainRunLoop::shared().runUntil(predicate, timeout);
}

} // namespace dispatch
