#pragma once

#include "platform/dispatch/detail/Job.h"

#include <memory>
#include <utility>
#include <vector>

namespace dispatch::detail {

// Blocks waiting for an event (a group emptying, a work item finishing), each with the queue it goes to.
// The jobs are made when the block is registered, so firing allocates nothing.
class NotificationList {
public:
    NotificationList() = default;
    NotificationList(NotificationList &&other) noexcept : entries_(std::move(other.entries_)) {}
    // Takes the other list's blocks; blocks this list still held are discarded.
    NotificationList &operator=(NotificationList &&other) noexcept;
    ~NotificationList();

    void add(std::shared_ptr<DispatchQueue> queue, Job *job);
    bool empty() const noexcept { return entries_.empty(); }
    // Hands every block to its queue and empties the list.
    void fire();

private:
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, Job *>> entries_;
};

} // namespace dispatch::detail
