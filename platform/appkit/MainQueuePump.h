#pragma once

namespace appkit {

// Runs the main dispatch queue from Qt's event loop. When the queue wants a turn, its wake hook (called on
// any thread) posts one event to the main thread, never more than one at a time; handling that event runs
// one turn of at most 64 blocks, and a turn that leaves blocks behind asks for the next turn the same way.
// The event has low priority, so input and painting get their turns between the queue's: a burst of
// thousands of blocks does not freeze the window. Nested event loops (a modal alert, a drag) run the queue
// too. Installed by the Application and by the UI test main.
class MainQueuePump {
public:
    // Called on the main thread after each turn, once its blocks have run.
    using TurnObserver = void (*)();

    // On the main thread, with the QApplication made. Idempotent.
    static void install();
    // Before the QApplication goes.
    static void uninstall();
    // Whether a turn has been asked for and not yet run.
    static bool isPending();
    // One observer at most; null removes it. Main thread.
    static void setTurnObserver(TurnObserver observer);
};

} // namespace appkit
