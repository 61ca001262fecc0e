#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>

namespace coreaudio::pulse {

// Owns the operation that a request to the server answers (its callback runs whether or not the
// operation is still owned). Used with the loop's lock held.
class Operation {
public:
    // A null operation is the request's failure: it is logged with the call's name and the
    // context's error.
    Operation(pa_operation *operation, const char *call, const pa_context *context);
    ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    explicit operator bool() const noexcept { return operation_ != nullptr; }
    // No callback runs for it from here on.
    void cancel() noexcept {
        if (operation_)
            pa_operation_cancel(operation_);
    }
    pa_operation_state_t state() const noexcept {
        return operation_ ? pa_operation_get_state(operation_) : PA_OPERATION_CANCELLED;
    }

private:
    pa_operation *operation_;
};

} // namespace coreaudio::pulse
