/*
 * Wraps a libpulse threaded main loop. make creates the loop and starts its thread, and the
 * destructor stops that thread before freeing the loop. Lock takes the loop's lock except on the
 * loop's own thread, which already holds it while callbacks run. Deadline arms a timer on the loop
 * that marks a wait as expired and wakes the waiting thread.
 */
#include "platform/coreaudio/pulse/ThreadedMainloop.h"

#include "platform/coreaudio/pulse/Failure.h"

#include <pulse/def.h>
#include <pulse/error.h>

namespace coreaudio::pulse {

std::unique_ptr<ThreadedMainloop> ThreadedMainloop::make() {
    pa_threaded_mainloop *mainloop = pa_threaded_mainloop_new();
    if (mainloop == nullptr) {
        LogFailure("pa_threaded_mainloop_new", PA_ERR_INTERNAL);
        return nullptr;
    }
    pa_threaded_mainloop_set_name(mainloop, "PulseAudio");
    if (const int result = pa_threaded_mainloop_start(mainloop); result < 0) {
        LogFailure("pa_threaded_mainloop_start", -result);
        // A loop whose thread failed to start is owned by nothing yet, so it is freed here.
        pa_threaded_mainloop_free(mainloop);
        return nullptr;
    }
    return std::unique_ptr<ThreadedMainloop>(new ThreadedMainloop(mainloop));
}

ThreadedMainloop::~ThreadedMainloop() {
    stopThread();
    pa_threaded_mainloop_free(mainloop_);
}

ThreadedMainloop::Lock::Lock(const ThreadedMainloop &loop) noexcept
    : locked_(loop.inLoopThread() ? nullptr : loop.get()) {
    if (locked_)
        pa_threaded_mainloop_lock(locked_);
}

ThreadedMainloop::Lock::~Lock() {
    if (locked_)
        pa_threaded_mainloop_unlock(locked_);
}

ThreadedMainloop::Deadline::Deadline(const ThreadedMainloop &loop, std::chrono::milliseconds timeout)
    : loop(loop), expired(false), timer(loop.api(), timeout, fired, this) {
    // Without a timer nothing would end the wait but done().
    expired = !timer.isValid();
}

void ThreadedMainloop::Deadline::fired(void *userdata) noexcept {
    auto &deadline = *static_cast<Deadline *>(userdata);
    // Runs on the loop's thread, so signal wakes the waiter, which then sees expired set.
    deadline.expired = true;
    deadline.loop.signal();
}

} // namespace coreaudio::pulse
