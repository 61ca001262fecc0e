#pragma once

// Listeners for the model's tests that record their calls made on a queue of the test's, with what they read
// there, and wait for them.

#include "hardware/AudioObject.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSpecificKey.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace test_support {

// A listener may still be called after its test has ended (a change reported before it was removed):
// once the recorder is gone, its listeners read and record nothing. Declared after what its listeners
// read, it goes first.
class ListenerRecorder {
public:
    ListenerRecorder() { queue->setSpecific(state_->onQueue, true); }
    // Waits for a listener that is reading.
    ~ListenerRecorder() {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    ListenerRecorder(const ListenerRecorder &) = delete;
    ListenerRecorder &operator=(const ListenerRecorder &) = delete;

    // A listener that records each call made on the queue with what `read` answers in it.
    halvoria::PropertyListener counting(std::function<double()> read = [] { return 0.0; }) {
        return [state = state_, read = std::move(read)](const std::vector<halvoria::PropertyAddress> &) {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
            const double value = read();
            if (dispatch::DispatchQueue::getSpecific(state->onQueue).value_or(false))
                state->readInListener.push_back(value);
            state->changed.notify_all();
        };
    }
    // Until the listeners have been called `count` times in all on the queue.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, timeout, [&] { return state_->readInListener.size() >= count; });
    }
    // What the listeners read in their calls so far, once the queue has run what was sent to it.
    std::vector<double> calls() {
        queue->sync([] {});
        std::lock_guard lock(state_->mutex);
        return state_->readInListener;
    }

    const std::shared_ptr<dispatch::DispatchQueue> queue =
        dispatch::DispatchQueue::create("org.lyrafon.tests.listeners");

private:
    struct State {
        dispatch::DispatchSpecificKey<bool> onQueue;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<double> readInListener;
        bool closed = false;
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace test_support
