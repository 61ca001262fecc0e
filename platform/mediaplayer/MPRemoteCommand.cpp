/*
 * Keeps one remote command's enabled flag and its handlers, both behind the command's own mutex,
 * and runs the handlers when perform is called. Handlers stay in the order they were added under
 * increasing targets, so perform offers events in that order, and removeTarget drops exactly the
 * handler its target was given for.
 */
#include "platform/mediaplayer/MPRemoteCommand.h"

#include <algorithm>

namespace mediaplayer {

bool MPRemoteCommand::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void MPRemoteCommand::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

MPRemoteCommand::Target MPRemoteCommand::addTargetWithHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    // Each call takes the next number counting up from 1, so a stale target passed to removeTarget
    // matches nothing newer; an unknown target is simply ignored.
    const Target target = nextTarget_++;
    handlers_.emplace_back(target, std::move(handler));
    return target;
}

void MPRemoteCommand::removeTarget(Target target) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [target](const auto &entry) { return entry.first == target; });
}

bool MPRemoteCommand::canBePerformed() const {
    std::lock_guard lock(mutex_);
    // Only a snapshot: a handler may be added or removed, or the command disabled, before perform
    // runs.
    return enabled_ && !handlers_.empty();
}

MPRemoteCommandHandlerStatus MPRemoteCommand::perform(const MPRemoteCommandEvent &event) const {
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        if (!enabled_)
            return MPRemoteCommandHandlerStatus::commandFailed;
        for (const auto &entry : handlers_)
            handlers.push_back(entry.second);
    }
    if (handlers.empty())
        return MPRemoteCommandHandlerStatus::commandFailed;
    // Copies run without the lock, so a handler may add or remove handlers.
    MPRemoteCommandHandlerStatus answer = MPRemoteCommandHandlerStatus::success;
    // Every handler runs even after a failure; with answers success, noSuchContent, commandFailed
    // the result is noSuchContent.
    for (const Handler &handler : handlers) {
        const MPRemoteCommandHandlerStatus status = handler(event);
        if (answer == MPRemoteCommandHandlerStatus::success)
            answer = status;
    }
    return answer;
}

std::vector<double> MPSkipIntervalCommand::preferredIntervals() const {
    std::lock_guard lock(intervalsMutex_);
    return preferredIntervals_;
}

void MPSkipIntervalCommand::setPreferredIntervals(std::vector<double> intervals) {
    std::lock_guard lock(intervalsMutex_);
    preferredIntervals_ = std::move(intervals);
}

} // namespace mediaplayer
