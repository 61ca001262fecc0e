#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <functional>

namespace mediaplayer {

enum class MPNowPlayingPlaybackState : unsigned long {
    unknown = 0,
    playing = 1,
    paused = 2,
    stopped = 3,
    interrupted = 4,
};

// What the application tells the desktop about its playback: the state its media controls show.
class MPNowPlayingInfoCenter {
public:
    static MPNowPlayingInfoCenter &defaultCenter();

    MPNowPlayingPlaybackState playbackState() const noexcept { return playbackState_.load(); }
    // Observers hear of a change on the thread that made it.
    void setPlaybackState(MPNowPlayingPlaybackState state);

    [[nodiscard]] foundation::ObserverToken addPlaybackStateObserver(std::function<void()> block);

private:
    MPNowPlayingInfoCenter() = default;

    std::atomic<MPNowPlayingPlaybackState> playbackState_{MPNowPlayingPlaybackState::unknown};
    foundation::NotificationCenter observers_;
};

} // namespace mediaplayer
