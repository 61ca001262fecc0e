#pragma once

namespace dispatch {

// Quality of service of a queue or a block. `default_` carries a trailing underscore because `default` is a
// keyword; `unspecified` means "inherit" (a queue made with it behaves as `default_`).
//
// The pool serves ready queues first come, first served: the quality of service picks which global queue
// a serial queue targets and is kept for callers to read, but it does not reorder work. That keeps a
// background queue (the player's event queue) from starving behind a long user-initiated import.
enum class DispatchQoS {
    background,
    utility,
    default_,
    userInitiated,
    userInteractive,
    unspecified,
};

} // namespace dispatch
