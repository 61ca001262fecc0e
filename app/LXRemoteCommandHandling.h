#pragma once

#include "app/LXRemoteCommand.h"

#include "platform/mediaplayer/MPRemoteCommandEvent.h"

// The content controller of a library window: it performs the remote commands that reach the main window
// (on the main thread) and answers the centre's status.
class LXRemoteCommandHandling {
public:
    virtual ~LXRemoteCommandHandling() = default;
    virtual mediaplayer::MPRemoteCommandHandlerStatus
    handleRemoteCommand(LXRemoteCommand kind, const mediaplayer::MPRemoteCommandEvent &event) = 0;
};
