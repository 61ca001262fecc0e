/*
 * Arms a one-shot timer on a main loop API when constructed and frees it when destroyed; the loop
 * calls fired, which passes the stored user data to the stored callback.
 */
#include "platform/coreaudio/pulse/TimeEvent.h"

#include "platform/coreaudio/pulse/Failure.h"

#include <pulse/def.h>
#include <pulse/timeval.h>

namespace coreaudio::pulse {

TimeEvent::TimeEvent(pa_mainloop_api *api, std::chrono::milliseconds delay, Callback callback, void *userdata)
    : api_(api), callback_(callback), userdata_(userdata) {
    timeval at;
    // The loop wants an absolute time, which is now plus the delay in microseconds, so a 250 ms
    // delay adds 250000.
    pa_timeval_add(pa_gettimeofday(&at), static_cast<pa_usec_t>(delay.count()) * PA_USEC_PER_MSEC);
    event_ = api_->time_new(api_, &at, fired, this);
    if (event_ == nullptr)
        LogFailure("pa_mainloop_api.time_new", PA_ERR_INTERNAL);
}

TimeEvent::~TimeEvent() {
    if (event_)
        api_->time_free(event_);
}

void TimeEvent::fired(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) noexcept {
    // The callback may destroy the event.
    const auto &event = *static_cast<TimeEvent *>(userdata);
    event.callback_(event.userdata_);
}

} // namespace coreaudio::pulse
