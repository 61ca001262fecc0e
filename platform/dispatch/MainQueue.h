#pragma once

#include "platform/dispatch/DispatchTimeInterval.h"

#include <functional>

namespace dispatch {

// The main queue's blocks run when the main thread's run loop drains it with these functions. They must
// be called on the main thread (the process's initial thread), and not from a block of the main queue.

// Runs the main queue's blocks until none is left, or until the timeout has passed; answers whether the
// main queue ran dry.
bool runMainQueueUntilIdle(DispatchTimeInterval timeout);

// Runs the main queue's blocks, waiting for new ones as they come, until the predicate holds (it is checked
// first and after each turn of blocks) or the timeout has passed; answers the predicate's last value.
bool runMainQueueUntil(const std::function<bool()> &predicate, DispatchTimeInterval timeout);

} // namespace dispatch
