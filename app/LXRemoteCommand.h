#pragma once

#include <cstdint>

// The remote command centre's commands, each naming one of its command objects.
enum class LXRemoteCommand : std::uint8_t {
    play = 0,
    pause = 1,
    stop = 2,
    togglePlayPause = 3,
    nextTrack = 4,
    previousTrack = 5,
    changeRepeatMode = 6,
    changeShuffleMode = 7,
    changePlaybackRate = 8,
    seekBackward = 9,
    seekForward = 10,
    skipBackward = 11,
    skipForward = 12,
    changePlaybackPosition = 13,
    rating = 14,
    like = 15,
    dislike = 16,
    bookmark = 17,
    enableLanguageOption = 18,
    disableLanguageOption = 19,
};
