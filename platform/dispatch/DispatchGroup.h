#pragma once

#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/DispatchTimeoutResult.h"
#include "platform/dispatch/detail/Job.h"
#include "platform/dispatch/detail/NotificationList.h"

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace dispatch {

class DispatchQueue;
class DispatchWorkItem;

// Counts outstanding work: blocks dispatched with the group and explicit enter()/leave() pairs. Waiters
// and notifications are released each time the count returns to zero. Held by std::shared_ptr (made by
// create()); every block dispatched with the group keeps it alive until the block has returned.
class DispatchGroup {
    struct Token {
        explicit Token() = default;
    };

public:
    static std::shared_ptr<DispatchGroup> create();
    explicit DispatchGroup(Token) {}
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup &) = delete;
    DispatchGroup &operator=(const DispatchGroup &) = delete;

    void enter();
    // A leave() without a matching enter() is a programming error and aborts.
    void leave();

    void wait();
    DispatchTimeoutResult wait(DispatchTime timeout);

    // Runs the block on the queue once the group is empty: at once (asynchronously) when it is empty now.
    template <typename F>
    requires std::invocable < std::decay_t<F>
    & > void notify(std::shared_ptr<DispatchQueue> queue, F &&block) {
        addNotification(std::move(queue), detail::makeBlockJob(std::forward<F>(block)));
    }
    void notify(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchWorkItem> workItem);

private:
    void addNotification(std::shared_ptr<DispatchQueue> queue, detail::Job *job);

    std::mutex mutex_;
    std::condition_variable emptied_;
    std::int64_t count_ = 0;
    // Advances each time the count reaches zero, so a waiter is released even if new work enters at once.
    std::uint64_t generation_ = 0;
    // Emptyings whose notifications are still going onto their queues; waiters stay until it is zero.
    int firing_ = 0;
    detail::NotificationList notifications_;
};

} // namespace dispatch
