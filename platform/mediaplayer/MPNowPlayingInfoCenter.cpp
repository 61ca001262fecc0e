/*
 * Holds the application's playback state in one process-wide center. When that state changes, it
 * tells observers through its own notification center.
 */
#include "platform/mediaplayer/MPNowPlayingInfoCenter.h"

namespace mediaplayer {

namespace {

constexpr const char *playbackStateChanged = "MPNowPlayingInfoCenterPlaybackStateChanged";

} // namespace

MPNowPlayingInfoCenter &MPNowPlayingInfoCenter::defaultCenter() {
    static MPNowPlayingInfoCenter *const center = new MPNowPlayingInfoCenter;
    return *center;
}

void MPNowPlayingInfoCenter::setPlaybackState(MPNowPlayingPlaybackState state) {
    // exchange returns the previous state, so setting the current state again posts nothing.
    if (playbackState_.exchange(state) != state)
        observers_.post(playbackStateChanged, this);
}

foundation::ObserverToken MPNowPlayingInfoCenter::addPlaybackStateObserver(std::function<void()> block) {
    return observers_.addObserver(playbackStateChanged, this,
                                  [block = std::move(block)](const foundation::Notification &) { block(); });
}

} // namespace mediaplayer
