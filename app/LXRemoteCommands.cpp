/*
 * Connects the process-wide remote command centre to the library window. registerRemoteCommands
 * installs, once per process, one handler on each command listed in registeredKinds, and a
 * skip-interval command among them also gets a preferred interval of 3. Each handler passes its
 * kind and event to dispatchRemoteCommand, which forwards them to the main window's content
 * controller if it adopts LXRemoteCommandHandling. remoteCommandForKind maps a kind to its command
 * object on the centre.
 */
#include "app/LXAppDelegate.h"

#include "app/LXMPRISBridge.h"
#include "app/LXRemoteCommandHandling.h"

#include "platform/appkit/ViewController.h"
#include "platform/mediaplayer/MPRemoteCommandCenter.h"

#include <QWidget>

#include <array>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// The commands the application answers, in the order they are registered.
constexpr std::array registeredKinds{
    LXRemoteCommand::play,
    LXRemoteCommand::pause,
    LXRemoteCommand::stop,
    LXRemoteCommand::togglePlayPause,
    LXRemoteCommand::nextTrack,
    LXRemoteCommand::previousTrack,
    LXRemoteCommand::changeRepeatMode,
    LXRemoteCommand::changeShuffleMode,
    LXRemoteCommand::skipBackward,
    LXRemoteCommand::skipForward,
    LXRemoteCommand::changePlaybackPosition,
};

} // namespace

mediaplayer::MPRemoteCommand &LXAppDelegate::remoteCommandForKind(LXRemoteCommand kind) {
    mediaplayer::MPRemoteCommandCenter &center = mediaplayer::MPRemoteCommandCenter::shared();
    switch (kind) {
    case LXRemoteCommand::play: return center.playCommand();
    case LXRemoteCommand::pause: return center.pauseCommand();
    case LXRemoteCommand::stop: return center.stopCommand();
    case LXRemoteCommand::togglePlayPause: return center.togglePlayPauseCommand();
    case LXRemoteCommand::nextTrack: return center.nextTrackCommand();
    case LXRemoteCommand::previousTrack: return center.previousTrackCommand();
    case LXRemoteCommand::changeRepeatMode: return center.changeRepeatModeCommand();
    case LXRemoteCommand::changeShuffleMode: return center.changeShuffleModeCommand();
    case LXRemoteCommand::changePlaybackRate: return center.changePlaybackRateCommand();
    case LXRemoteCommand::seekBackward: return center.seekBackwardCommand();
    case LXRemoteCommand::seekForward: return center.seekForwardCommand();
    case LXRemoteCommand::skipBackward: return center.skipBackwardCommand();
    case LXRemoteCommand::skipForward: return center.skipForwardCommand();
    case LXRemoteCommand::changePlaybackPosition: return center.changePlaybackPositionCommand();
    case LXRemoteCommand::rating: return center.ratingCommand();
    case LXRemoteCommand::like: return center.likeCommand();
    case LXRemoteCommand::dislike: return center.dislikeCommand();
    case LXRemoteCommand::bookmark: return center.bookmarkCommand();
    case LXRemoteCommand::enableLanguageOption: return center.enableLanguageOptionCommand();
    case LXRemoteCommand::disableLanguageOption: return center.disableLanguageOptionCommand();
    }
    // Every enumerator has a case that returns, so the throw is reached only for a value outside
    // them: static_cast<LXRemoteCommand>(20) gives a message ending in "kind 20".
    throw std::invalid_argument("Error finding the remote command of kind " + std::to_string(static_cast<int>(kind)));
}

void LXAppDelegate::registerRemoteCommands() {
    // The centre lives as long as the process and a delegate may be made more than once (each in-process
    // test makes its own): a second set of handlers would perform every command twice.
    static std::once_flag registered;
    // call_once runs the lambda on the first call only; later calls, from this delegate or
    // another, return without adding handlers.
    std::call_once(registered, [] {
        for (const LXRemoteCommand kind : registeredKinds) {
            mediaplayer::MPRemoteCommand &command = remoteCommandForKind(kind);
            // Only a command object that is an MPSkipIntervalCommand gets the preferred intervals;
            // the cast yields null for the others, which are left as they are.
            if (auto *skip = dynamic_cast<mediaplayer::MPSkipIntervalCommand *>(&command))
                skip->setPreferredIntervals({3});
            // Handlers stay for the life of the process: the target is not kept.
            command.addTargetWithHandler(
                [kind](const mediaplayer::MPRemoteCommandEvent &event) { return dispatchRemoteCommand(kind, event); });
        }
    });
}

// The handler captures only the kind, so the content controller is looked up afresh at each event
// and never goes stale.
mediaplayer::MPRemoteCommandHandlerStatus
LXAppDelegate::dispatchRemoteCommand(LXRemoteCommand kind, const mediaplayer::MPRemoteCommandEvent &event) {
    // Held for the call: the command may close the window that shows it.
    const std::shared_ptr<appkit::ViewController> content = LXMainWindowContentViewController();
    // The cast yields null both when there is no content controller and when it does not adopt
    // LXRemoteCommandHandling; both cases answer commandFailed.
    if (auto *handling = dynamic_cast<LXRemoteCommandHandling *>(content.get()))
        return handling->handleRemoteCommand(kind, event);
    return mediaplayer::MPRemoteCommandHandlerStatus::commandFailed;
}
