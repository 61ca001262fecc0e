/*
 * Owns the pending jobs of a notification list. Each job is either handed to its queue by fire, or
 * discarded when the list is destroyed, overwritten or fails to record it.
 */
#include "platform/dispatch/detail/NotificationList.h"

#include "platform/dispatch/DispatchQueue.h"

namespace dispatch::detail {

NotificationList::~NotificationList() {
    for (auto &[queue, job] : entries_)
        job->discard();
}

NotificationList &NotificationList::operator=(NotificationList &&other) noexcept {
    if (this != &other) {
        for (auto &[queue, job] : entries_)
            job->discard();
        entries_ = std::move(other.entries_);
        other.entries_.clear();
    }
    return *this;
}

void NotificationList::add(std::shared_ptr<DispatchQueue> queue, Job *job) {
    try {
        entries_.emplace_back(std::move(queue), job);
    } catch (...) {
        // The vector never took the job when emplace_back failed, so it is discarded here before
        // the exception goes on.
        job->discard();
        throw;
    }
}

void NotificationList::fire() {
    // Moving the entries out first leaves the list empty while the jobs are handed to their
    // queues.
    auto entries = std::move(entries_);
    entries_.clear();
    for (auto &[queue, job] : entries)
        queue->enqueue(job);
}

} // namespace dispatch::detail
