/*
 * Gathers one command object per remote action into a single centre that shared creates once and
 * never frees, so references handed out by the accessors stay valid for the rest of the process.
 * The application registers handlers on these objects and the MPRIS transport performs them; each
 * command has its own mutex, so locking one command never waits on another.
 */
#pragma once

#include "platform/mediaplayer/MPRemoteCommand.h"

namespace mediaplayer {

// The process's remote commands, one object per command for the life of the process. The application
// adds its handlers here; MPRISService performs them for the desktop's media controls.
class MPRemoteCommandCenter {
public:
    // Returns the same centre on every call; the function-local static makes its first creation
    // thread-safe.
    static MPRemoteCommandCenter &shared();

    MPRemoteCommand &playCommand() noexcept { return play_; }
    MPRemoteCommand &pauseCommand() noexcept { return pause_; }
    MPRemoteCommand &stopCommand() noexcept { return stop_; }
    MPRemoteCommand &togglePlayPauseCommand() noexcept { return togglePlayPause_; }
    MPRemoteCommand &nextTrackCommand() noexcept { return nextTrack_; }
    MPRemoteCommand &previousTrackCommand() noexcept { return previousTrack_; }
    MPRemoteCommand &changeRepeatModeCommand() noexcept { return changeRepeatMode_; }
    MPRemoteCommand &changeShuffleModeCommand() noexcept { return changeShuffleMode_; }
    MPRemoteCommand &changePlaybackRateCommand() noexcept { return changePlaybackRate_; }
    MPRemoteCommand &seekBackwardCommand() noexcept { return seekBackward_; }
    MPRemoteCommand &seekForwardCommand() noexcept { return seekForward_; }
    MPSkipIntervalCommand &skipBackwardCommand() noexcept { return skipBackward_; }
    MPSkipIntervalCommand &skipForwardCommand() noexcept { return skipForward_; }
    MPRemoteCommand &changePlaybackPositionCommand() noexcept { return changePlaybackPosition_; }
    MPRemoteCommand &ratingCommand() noexcept { return rating_; }
    MPRemoteCommand &likeCommand() noexcept { return like_; }
    MPRemoteCommand &dislikeCommand() noexcept { return dislike_; }
    MPRemoteCommand &bookmarkCommand() noexcept { return bookmark_; }
    MPRemoteCommand &enableLanguageOptionCommand() noexcept { return enableLanguageOption_; }
    MPRemoteCommand &disableLanguageOptionCommand() noexcept { return disableLanguageOption_; }

private:
    // Private, so outside the class only shared can create a centre; the members are non-copyable
    // commands, which makes the centre non-copyable too.
    MPRemoteCommandCenter() = default;

    // Each string is the command's name as logs print it, fixed for the command's life.
    MPRemoteCommand play_{"play"};
    MPRemoteCommand pause_{"pause"};
    MPRemoteCommand stop_{"stop"};
    MPRemoteCommand togglePlayPause_{"togglePlayPause"};
    MPRemoteCommand nextTrack_{"nextTrack"};
    MPRemoteCommand previousTrack_{"previousTrack"};
    MPRemoteCommand changeRepeatMode_{"changeRepeatMode"};
    MPRemoteCommand changeShuffleMode_{"changeShuffleMode"};
    MPRemoteCommand changePlaybackRate_{"changePlaybackRate"};
    MPRemoteCommand seekBackward_{"seekBackward"};
    MPRemoteCommand seekForward_{"seekForward"};
    // The two skip commands use MPSkipIntervalCommand so remote controls can be told their
    // preferred intervals.
    MPSkipIntervalCommand skipBackward_{"skipBackward"};
    MPSkipIntervalCommand skipForward_{"skipForward"};
    MPRemoteCommand changePlaybackPosition_{"changePlaybackPosition"};
    MPRemoteCommand rating_{"rating"};
    MPRemoteCommand like_{"like"};
    MPRemoteCommand dislike_{"dislike"};
    MPRemoteCommand bookmark_{"bookmark"};
    MPRemoteCommand enableLanguageOption_{"enableLanguageOption"};
    MPRemoteCommand disableLanguageOption_{"disableLanguageOption"};
};

} // namespace mediaplayer
