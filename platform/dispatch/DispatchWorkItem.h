#pragma once

#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/DispatchTimeoutResult.h"
#include "platform/dispatch/detail/Job.h"
#include "platform/dispatch/detail/NotificationList.h"

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace dispatch {

class DispatchQueue;

// A block that can be dispatched, cancelled, waited for and followed by notifications. Held by
// std::shared_ptr (made by create()). Cancelling stops every later run: a dispatched item that has not
// begun is skipped when its turn comes, while one already running finishes. The item counts as finished
// the first time a run returns or is skipped, which releases wait() and the notifications.
class DispatchWorkItem {
    struct Token {
        explicit Token() = default;
    };

public:
    static std::shared_ptr<DispatchWorkItem> create(std::function<void()> block);
    static std::shared_ptr<DispatchWorkItem> create(DispatchQoS qos, std::function<void()> block);
    DispatchWorkItem(Token, DispatchQoS qos, std::function<void()> block);
    ~DispatchWorkItem() = default;
    DispatchWorkItem(const DispatchWorkItem &) = delete;
    DispatchWorkItem &operator=(const DispatchWorkItem &) = delete;

    // Runs the block on the calling thread unless the item is cancelled; an exception from the block
    // reaches the caller.
    void perform();

    void wait();
    DispatchTimeoutResult wait(DispatchTime timeout);

    // Runs the block on the queue once the item has finished: at once (asynchronously) when it has already.
    template <typename F>
    requires std::invocable < std::decay_t<F>
    & > void notify(std::shared_ptr<DispatchQueue> queue, F &&block) {
        addNotification(std::move(queue), detail::makeBlockJob(std::forward<F>(block)));
    }
    void notify(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchWorkItem> workItem);

    void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    DispatchQoS qos() const noexcept { return qos_; }

private:
    void finish();
    void addNotification(std::shared_ptr<DispatchQueue> queue, detail::Job *job);

    const DispatchQoS qos_;
    const std::function<void()> block_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    bool isFinished_ = false;
    detail::NotificationList notifications_;
};

} // namespace dispatch
