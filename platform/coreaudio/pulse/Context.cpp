/*
 * Creates a libpulse context on a threaded main loop's API, starts its connection, and tears it
 * down; `make` returns the owner, `connect` starts connecting, and the destructor undoes both.
 */
#include "platform/coreaudio/pulse/Context.h"

#include "platform/coreaudio/pulse/Failure.h"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/subscribe.h>

namespace coreaudio::pulse {

std::unique_ptr<Context> Context::make(const ThreadedMainloop &loop, const char *clientName) {
    pa_context *context = pa_context_new(loop.api(), clientName);
    if (context == nullptr) {
        LogFailure("pa_context_new", PA_ERR_INTERNAL);
        return nullptr;
    }
    return std::unique_ptr<Context>(new Context(context));
}

Context::~Context() {
    // Callbacks are cleared first, so the state change that disconnecting causes reaches no
    // callback of the dying owner.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
}

int Context::connect(pa_context_flags_t flags) {
    // On a negative return the context's errno is the answer; success answers 0.
    return pa_context_connect(context_, nullptr, flags, nullptr) < 0 ? error() : 0;
}

} // namespace coreaudio::pulse
