#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/mediaplayer/MPRISDelegate.h"

#include <QDBusConnection>

#include <memory>
#include <string>
#include <vector>

namespace mediaplayer {

namespace detail {
class MPRISObject;
}

// The desktop's media controls (MPRIS 2) for this process: claims "org.mpris.MediaPlayer2.lyrafon" on the
// connection and serves "/org/mpris/MediaPlayer2". The playback methods and the writable properties
// perform the remote command centre's commands (a command that fails, or has no handler, answers
// org.freedesktop.DBus.Error.Failed); PlaybackStatus follows MPNowPlayingInfoCenter, except that it is
// Stopped while the delegate names no track, and is announced with the track; the other state is read from
// the delegate. Only processes of this user may use it. Made, used and destroyed on the main
// thread, where Qt delivers the calls.
class MPRISService {
public:
    static constexpr const char *serviceName = "org.mpris.MediaPlayer2.lyrafon";
    static constexpr const char *objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char *rootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char *playerInterface = "org.mpris.MediaPlayer2.Player";

    // Registers on the connection; a failure is logged and leaves the service unregistered.
    MPRISService(QDBusConnection connection, std::weak_ptr<MPRISDelegate> delegate);
    ~MPRISService();
    MPRISService(const MPRISService &) = delete;
    MPRISService &operator=(const MPRISService &) = delete;

    bool isRegistered() const noexcept { return registered_; }

    // Sends PropertiesChanged with the current values of these Player properties ("LoopStatus", "Shuffle",
    // "Metadata", "Volume", ...); Position is never announced, by MPRIS's rule. A change of the delegate's
    // track is told as "PlaybackStatus" and "Metadata" together, which the status depends on.
    void playerPropertiesChanged(const std::vector<std::string> &names);
    // Sends Seeked with the delegate's position, after a seek made other than through MPRIS.
    void seeked();

private:
    QDBusConnection connection_;
    std::unique_ptr<detail::MPRISObject> object_;
    foundation::ObserverToken playbackStateObservation_;
    bool registered_ = false;
};

} // namespace mediaplayer
