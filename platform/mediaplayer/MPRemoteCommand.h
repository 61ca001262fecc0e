#pragma once

#include "platform/mediaplayer/MPRemoteCommandEvent.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mediaplayer {

// One command of the remote command centre (play, pause, skip forward, ...). The application adds handlers;
// the centre's transports (MPRIS) perform the command when a remote control sends it. Handlers run on the
// thread that performs the command, the main thread for MPRIS.
class MPRemoteCommand {
public:
    using Handler = std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent &event)>;
    using Target = std::uint64_t;

    explicit MPRemoteCommand(std::string name) : name_(std::move(name)) {}
    virtual ~MPRemoteCommand() = default;
    MPRemoteCommand(const MPRemoteCommand &) = delete;
    MPRemoteCommand &operator=(const MPRemoteCommand &) = delete;

    // The command's name, as logs print it ("play", "skipForward", ...).
    const std::string &name() const noexcept { return name_; }

    // A disabled command is offered to no handler; it is enabled by default.
    bool isEnabled() const;
    void setEnabled(bool enabled);

    // Adds a handler, kept until removeTarget with the answer or for the life of the command.
    Target addTargetWithHandler(Handler handler);
    void removeTarget(Target target);
    // Whether an enabled command has a handler to answer it.
    bool canBePerformed() const;

    // Offers the event to every handler in the order they were added. The answer is the first status other
    // than success, else success; a disabled command or one without handlers answers commandFailed.
    MPRemoteCommandHandlerStatus perform(const MPRemoteCommandEvent &event) const;

private:
    const std::string name_;
    mutable std::mutex mutex_;
    bool enabled_ = true;
    Target nextTarget_ = 1;
    std::vector<std::pair<Target, Handler>> handlers_;
};

// The skip commands also tell remote controls which intervals (in seconds) they take.
class MPSkipIntervalCommand final : public MPRemoteCommand {
public:
    using MPRemoteCommand::MPRemoteCommand;

    std::vector<double> preferredIntervals() const;
    void setPreferredIntervals(std::vector<double> intervals);

private:
    mutable std::mutex intervalsMutex_;
    std::vector<double> preferredIntervals_;
};

} // namespace mediaplayer
