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

// For an event loop of another library that owns the main thread (the UI's): instead of the functions
// above, it installs a wake hook and answers each call with one drainMainQueueOnce() on the main thread.
//
// The hook is called whenever the main queue wants a turn: when a block arrives at an idle main queue, and
// again after a turn that left blocks behind. It may be called on any thread, with no lock of dispatch
// held, and must not run blocks itself. Null removes the hook.
using MainQueueWakeHook = void (*)() noexcept;
void setMainQueueWakeHook(MainQueueWakeHook hook) noexcept;

// One turn of the main queue on the main thread: at most 64 blocks, so that the event loop gets its own
// events in between; when blocks remain, the wake hook is called for the next turn. Called from a block of
// the main queue (in an event loop nested inside one), it does nothing: the main queue is serial, and the
// outer turn goes on once that block returns.
void drainMainQueueOnce();

// Whether the main queue has no block waiting or running.
bool mainQueueIsIdle();

} // namespace dispatch
