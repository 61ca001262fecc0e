#pragma once

#include <chrono>
#include <memory>

#include <pulse/thread-mainloop.h>

#include "platform/coreaudio/pulse/TimeEvent.h"

namespace coreaudio::pulse {

// Owns a threaded main loop and its event thread ("PulseAudio"). Every libpulse object made on it
// is touched only with its lock held, or on its own thread, where callbacks run with the lock held.
class ThreadedMainloop {
public:
    // A running loop, or null (logged) when libpulse cannot make or start one.
    static std::unique_ptr<ThreadedMainloop> make();
    // Stops the thread; never from the thread itself, nor with the lock held.
    ~ThreadedMainloop();
    // Ends the event thread: no callback runs any more, and what was made on the loop stays usable
    // with its lock. Never from the thread itself, nor with the lock held.
    void stopThread() noexcept { pa_threaded_mainloop_stop(mainloop_); }
    ThreadedMainloop(const ThreadedMainloop &) = delete;
    ThreadedMainloop &operator=(const ThreadedMainloop &) = delete;

    pa_threaded_mainloop *get() const noexcept { return mainloop_; }
    pa_mainloop_api *api() const noexcept { return pa_threaded_mainloop_get_api(mainloop_); }
    bool inLoopThread() const noexcept { return pa_threaded_mainloop_in_thread(mainloop_) != 0; }

    // Holds the loop's lock, except on the loop's own thread, which runs with it held already.
    class Lock {
    public:
        explicit Lock(const ThreadedMainloop &loop) noexcept;
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *locked_;
    };

    // Wakes the threads waiting in waitFor; on the loop's thread or with the lock held.
    void signal() const noexcept { pa_threaded_mainloop_signal(mainloop_, 0); }

    // With the lock held and off the loop's thread: waits (the lock released meanwhile) until done
    // answers true, which it is asked after every signal, or the timeout passes. Answers done().
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds timeout) const {
        Deadline deadline(*this, timeout);
        while (!done() && !deadline.expired)
            pa_threaded_mainloop_wait(mainloop_);
        return done();
    }

private:
    struct Deadline {
        Deadline(const ThreadedMainloop &loop, std::chrono::milliseconds timeout);
        static void fired(void *userdata) noexcept;

        const ThreadedMainloop &loop;
        bool expired;
        TimeEvent timer;
    };

    explicit ThreadedMainloop(pa_threaded_mainloop *mainloop) noexcept : mainloop_(mainloop) {}

    pa_threaded_mainloop *mainloop_;
};

} // namespace coreaudio::pulse
