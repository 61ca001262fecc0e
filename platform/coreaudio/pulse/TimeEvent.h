#pragma once

#include <chrono>

#include <pulse/mainloop-api.h>

namespace coreaudio::pulse {

// Owns a one-shot timer of a main loop: the callback runs once on the loop's thread, after the
// delay, unless the owner is gone by then. Made and destroyed with the loop's lock held (or on its
// thread).
class TimeEvent {
public:
    using Callback = void (*)(void *userdata) noexcept;

    // Without a timer (logged) when the loop cannot make one: then the callback never runs.
    TimeEvent(pa_mainloop_api *api, std::chrono::milliseconds delay, Callback callback, void *userdata);
    ~TimeEvent();
    TimeEvent(const TimeEvent &) = delete;
    TimeEvent &operator=(const TimeEvent &) = delete;

    bool isValid() const noexcept { return event_ != nullptr; }

private:
    static void fired(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) noexcept;

    pa_mainloop_api *api_;
    Callback callback_;
    void *userdata_;
    pa_time_event *event_ = nullptr;
};

} // namespace coreaudio::pulse
