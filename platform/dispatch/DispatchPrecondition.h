#pragma once

#include <memory>

namespace dispatch {

class DispatchQueue;

// What dispatchPrecondition checks: that the calling thread runs on a queue (directly or through a target
// chain; on the main thread the main queue always counts), or that it does not.
class DispatchPredicate {
public:
    static DispatchPredicate onQueue(std::shared_ptr<DispatchQueue> queue) {
        return DispatchPredicate(std::move(queue), true);
    }
    static DispatchPredicate notOnQueue(std::shared_ptr<DispatchQueue> queue) {
        return DispatchPredicate(std::move(queue), false);
    }

    const std::shared_ptr<DispatchQueue> &queue() const noexcept { return queue_; }
    bool expectsOnQueue() const noexcept { return onQueue_; }

private:
    DispatchPredicate(std::shared_ptr<DispatchQueue> queue, bool onQueue)
        : queue_(std::move(queue)), onQueue_(onQueue) {}

    std::shared_ptr<DispatchQueue> queue_;
    bool onQueue_;
};

// Aborts with a message naming the queue when the condition does not hold: code that must run on one
// queue states so, and a call from elsewhere stops at its cause.
void dispatchPrecondition(const DispatchPredicate &condition);

} // namespace dispatch
