/*
 * Holds a libpulse operation handle, logs a failed request when built, and drops the reference
 * when destroyed.
 */
#include "platform/coreaudio/pulse/Operation.h"

#include "platform/coreaudio/pulse/Failure.h"

namespace coreaudio::pulse {

Operation::Operation(pa_operation *operation, const char *call, const pa_context *context) : operation_(operation) {
    if (operation_ == nullptr)
        LogFailure(call, pa_context_errno(context));
}

Operation::~Operation() {
    // A failed request has no operation to release.
    if (operation_)
        pa_operation_unref(operation_);
}

} // namespace coreaudio::pulse
