#include "platform/dispatch/detail/ThreadContext.h"

#include "platform/dispatch/detail/WorkerPool.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace dispatch::detail {

namespace {

thread_local const Frame *tlsInnermost = nullptr;

} // namespace

Frame::Frame(const DispatchQueue *queue) noexcept : queue(queue), outer(tlsInnermost) {
    tlsInnermost = this;
}

Frame::~Frame() {
    tlsInnermost = outer;
}

const Frame *Frame::innermost() noexcept {
    return tlsInnermost;
}

bool isMainThread() noexcept {
    thread_local const bool isMain = syscall(SYS_gettid) == getpid();
    return isMain;
}

BlockingScope::BlockingScope() noexcept : counted_(true) {
    try {
        WorkerPool::shared().willBlock();
    } catch (...) {
        // A replacement thread could not be started; the wait goes on with the threads there are.
        counted_ = false;
    }
}

BlockingScope::~BlockingScope() {
    if (counted_)
        WorkerPool::shared().didUnblock();
}

} // namespace dispatch::detail
