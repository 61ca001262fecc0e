/*
 * Turns an exception that escaped a dispatched block into a fatal report naming the innermost
 * queue.
 */
#include "platform/dispatch/detail/Job.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/detail/Log.h"
#include "platform/dispatch/detail/ThreadContext.h"

#include <string>
#include <typeinfo>

namespace dispatch::detail {

void terminateOnEscapingException() noexcept {
    std::string what = "an exception of unknown type";
    try {
        // A bare throw rethrows the exception being handled, so this works only inside a catch
        // handler. A std::exception adds its dynamic type name and message.
        throw;
    } catch (const std::exception &error) {
        what = std::string(typeid(error).name()) + ": " + error.what();
    } catch (...) {
    }
    const Frame *frame = Frame::innermost();
    // "(none)" when no frame or no queue is recorded on this thread.
    const std::string label = frame != nullptr && frame->queue != nullptr ? frame->queue->label() : "(none)";
    fatal("Error running a block on queue \"" + label + "\": " + what + " escaped it");
}

} // namespace dispatch::detail
