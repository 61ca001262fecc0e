#pragma once

#include <memory>

#include <pulse/context.h>

#include "platform/coreaudio/pulse/ThreadedMainloop.h"

namespace coreaudio::pulse {

// Owns a connection context of a threaded main loop. Used with the loop's lock held.
class Context {
public:
    // An unconnected context that names the client to the server; null (logged) when libpulse
    // cannot make one.
    static std::unique_ptr<Context> make(const ThreadedMainloop &loop, const char *clientName);
    // Clears the callbacks, so that none runs for it any more, disconnects and releases it.
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    pa_context *get() const noexcept { return context_; }
    pa_context_state_t state() const noexcept { return pa_context_get_state(context_); }
    int error() const noexcept { return pa_context_errno(context_); }

    // Starts connecting to the default server: 0, or the error when that fails at once. Not logged
    // here: a server that is away is waited for, and its absence logged once, by the caller.
    int connect(pa_context_flags_t flags);

private:
    explicit Context(pa_context *context) noexcept : context_(context) {}

    pa_context *context_;
};

} // namespace coreaudio::pulse
