/*
 * Checks a DispatchPredicate against the calling thread and aborts with the queue's label when it
 * fails.
 */
#include "platform/dispatch/DispatchPrecondition.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/detail/Log.h"

namespace dispatch {

void dispatchPrecondition(const DispatchPredicate &condition) {
    const DispatchQueue &queue = *condition.queue();
    // The check passes when holding the queue matches what was expected.
    if (currentThreadHolds(queue) == condition.expectsOnQueue())
        return;
    detail::fatal(std::string("Error checking a dispatch precondition: the calling thread ") +
                  (condition.expectsOnQueue() ? "does not run" : "runs") + " on queue \"" + queue.label() + "\"");
}

} // namespace dispatch
