// What the library window follows of its player: the ReplayGain preferences it pushes into the player's
// controller, the track in the window's title, the now-playing centre's state and the player's overloads.

#include "app/LXLibraryWindowController.h"

#include "app/LXBezel.h"

#include "app/LXUserDefaults.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/LXPlayerModes.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "database/Statement.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"
#include "platform/mediaplayer/MPNowPlayingInfoCenter.h"

#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

namespace {

// Every message of the window's player handling goes to the process's default log.
const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// The window's title when no track is playing or the playing track's title could not be read.
const std::string defaultTitle = "Lyrafon";

// What the window shows of a track: what could be read of it.
struct NowPlayingDisplay {
    std::optional<std::string> title;
    std::optional<std::string> artistName;
    std::optional<std::string> albumTitle;
    std::optional<foundation::URL> url;
    std::optional<appkit::Image> thumbnail;
};

// Whatever is read before an error stays.
void readNowPlaying(vantordb::Database &db, std::int64_t track, NowPlayingDisplay &display) {
    // Two statements run in turn: the track's own columns, then its artwork. A missing track row
    // leaves the text and URL empty, but the thumbnail is still looked up. A throw from preparing,
    // binding or stepping ends both reads and is logged.
    try {
        const std::shared_ptr<vantordb::Statement> row =
            db.prepare("SELECT title, artist_name, album_title, url FROM track WHERE id = ?1;");
        row->bind(track, 1);
        if (std::optional<vantordb::Row> found = row->nextRow()) {
            display.title = found->optionalValue<std::string>(std::int64_t{0});
            display.artistName = found->optionalValue<std::string>(std::int64_t{1});
            display.albumTitle = found->optionalValue<std::string>(std::int64_t{2});
            // Only a non-null url column is converted; a null one leaves the window with no
            // represented URL.
            if (const std::optional<std::string> url = found->optionalValue<std::string>(std::int64_t{3}))
                display.url = foundation::URL::fromString(*url);
        }
        // Of the images joined to the track through artwork, the one with the lowest image id
        // gives the thumbnail. The same track therefore gets the same icon as long as its artwork
        // rows stay the same.
        const std::shared_ptr<vantordb::Statement> artwork = db.prepare("SELECT DISTINCT thumbnail_data\n"
                                                                        "  FROM image\n"
                                                                        "  JOIN artwork\n"
                                                                        "    ON image.id = image_id\n"
                                                                        " WHERE track_id = ?1\n"
                                                                        " ORDER BY image.id\n"
                                                                        " LIMIT 1;");
        artwork->bind(track, 1);
        if (std::optional<vantordb::Row> found = artwork->nextRow()) {
            // A null thumbnail column leaves the icon unset, which show turns into an empty image.
            if (const std::optional<foundation::Data> data = found->optionalValue<foundation::Data>(std::int64_t{0}))
                display.thumbnail = appkit::Image::fromData(*data);
        }
    } catch (...) {
        log().error("Error retrieving track %d: %{public}@", track, std::current_exception());
    }
}

// Every field is set on each call. A display read for no track therefore clears what the last
// track left: no URL, the default title, an empty subtitle and an empty icon.
void show(appkit::Window &window, const NowPlayingDisplay &display) {
    window.setRepresentedURL(display.url);
    window.setTitle(display.title.value_or(defaultTitle));
    std::string subtitle;
    // The subtitle joins what is present with an em dash. Artist A with album B gives "A — B",
    // artist A alone gives "A", and neither gives an empty subtitle.
    for (const std::optional<std::string> &part : {display.artistName, display.albumTitle}) {
        if (!part)
            continue;
        if (!subtitle.empty())
            subtitle += " \u2014 ";
        subtitle += *part;
    }
    window.setSubtitle(std::move(subtitle));
    window.setDocumentIcon(display.thumbnail.value_or(appkit::Image()));
}

// Maps the stored preference at launch: 0 is track and 1 is album. Any other number, say 2, is
// logged and read as track, so the controller always gets one of the two modes.
LXReplayGainPreferredGain preferredGainAtLoad(std::int64_t stored) {
    switch (stored) {
    case 0: return LXReplayGainPreferredGain::track;
    case 1: return LXReplayGainPreferredGain::album;
    default: log().error("Unknown preferred gain mode: %d", stored); return LXReplayGainPreferredGain::track;
    }
}

// Same rule as the gain mode: 0 is hard limit and 1 is reduce gain. Anything else is logged and
// taken as hard limit.
LXReplayGainClippingPrevention clippingPreventionAtLoad(std::int64_t stored) {
    switch (stored) {
    case 0: return LXReplayGainClippingPrevention::hardLimit;
    case 1: return LXReplayGainClippingPrevention::reduceGain;
    default:
        log().error("Unknown clipping prevention mode: %d", stored);
        return LXReplayGainClippingPrevention::hardLimit;
    }
}

// Follows a preference whose stored values 0 and 1 are the two values of a setting of the player controller;
// other stored values are ignored, the setting keeping its value.
template <typename Setting>
foundation::ObserverToken
observeTwoValueSetting(std::string_view key, std::int64_t (*stored)(), LXPlayerController *controller,
                       Setting (LXPlayerController::*get)() const, void (LXPlayerController::*set)(Setting)) {
    // The lambda copies the getter of the stored value, the controller pointer and both member
    // pointers, so it outlives this call. It ignores the notified value and reads the preference
    // again through stored().
    return foundation::UserDefaults::standardUserDefaults().addObserverForKey(key, [=](const foundation::Value &) {
        const std::int64_t value = stored();
        if (value != 0 && value != 1)
            return;
        // The cast takes the stored number as the enumerator with that underlying value. Writing
        // only on a difference keeps a repeated notification from setting the controller again.
        const auto setting = static_cast<Setting>(value);
        if (setting != (controller->*get)())
            (controller->*set)(setting);
    });
}

} // namespace

// Sets each ReplayGain setting once from the stored preferences, on the player controller of this
// window's library; observeReplayGainPreferences keeps them in step afterwards. Unknown stored
// modes arrive here already replaced by the defaults above.
void LXLibraryWindowController::pushReplayGainPreferences() {
    LXPlayerController &controller = *library_->playerController();
    controller.setEnableReplayGain(LXUserDefaults::LXReplayGainEnabled());
    controller.applyReplayGain();
    controller.setReplayGainPreamplification(LXUserDefaults::LXReplayGainPreamplification());
    controller.setReplayGainPreferredGain(preferredGainAtLoad(LXUserDefaults::LXReplayGainPreferredGain()));
    controller.setReplayGainClippingClippingPrevention(
        clippingPreventionAtLoad(LXUserDefaults::LXReplayGainClippingPrevention()));
}

// The observers run on the thread that changed the preference; the player controller's settings may be
// changed from any thread. The tokens end with the controller, before the library it reaches.
void LXLibraryWindowController::observeReplayGainPreferences() {
    foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
    LXPlayerController *controller = library_->playerController().get();
    // The lambda captures the raw controller pointer. A change of the flag is applied at once, and
    // only when the stored flag differs from the controller's, so repeated notifications do not
    // apply the gain again.
    replayGainEnabledObservation_ = defaults.addObserverForKey("LXReplayGainEnabled", [controller](const auto &) {
        const bool enabled = LXUserDefaults::LXReplayGainEnabled();
        if (enabled != controller->enableReplayGain()) {
            controller->setEnableReplayGain(enabled);
            controller->applyReplayGain();
        }
    });
    replayGainPreamplificationObservation_ =
        defaults.addObserverForKey("LXReplayGainPreamplification", [controller](const auto &) {
            const float preamplification = LXUserDefaults::LXReplayGainPreamplification();
            // A NaN never equals itself: it always counts as a change.
            if (preamplification != controller->replayGainPreamplification())
                controller->setReplayGainPreamplification(preamplification);
        });
    // Gain mode and clipping prevention share the two-value observer: a stored 0 or 1 reaches the
    // controller, and anything else leaves it as it is.
    replayGainPreferredGainObservation_ = observeTwoValueSetting(
        "LXReplayGainPreferredGain", &LXUserDefaults::LXReplayGainPreferredGain, controller,
        &LXPlayerController::replayGainPreferredGain, &LXPlayerController::setReplayGainPreferredGain);
    replayGainClippingPreventionObservation_ =
        observeTwoValueSetting("LXReplayGainClippingPrevention", &LXUserDefaults::LXReplayGainClippingPrevention,
                               controller, &LXPlayerController::replayGainClippingClippingPrevention,
                               &LXPlayerController::setReplayGainClippingClippingPrevention);
}

void LXLibraryWindowController::playbackStateChanged(const foundation::Notification &notification) {
    // The state is read on the posting thread. With no userInfo, no key, or a value that is not an
    // integer, a fault is logged and nothing is dispatched.
    const foundation::Value *state = nullptr;
    if (notification.userInfo) {
        const auto found = notification.userInfo->find(LXPlaybackStateKey());
        if (found != notification.userInfo->end())
            state = &found->second;
    }
    const std::optional<std::int64_t> value = state != nullptr ? state->asInt64() : std::nullopt;
    if (!value) {
        log().fault("Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification");
        return;
    }
    // The window is updated on the main queue through a weak reference, so a controller freed
    // before the block runs is left alone.
    dispatch::DispatchQueue::main()->async([weak = weakSelf_, playbackState = *value] {
        const std::shared_ptr<LXLibraryWindowController> self = weak.lock();
        if (!self)
            return;
        // The centre shows the main window's player alone: the state of another window's player would replace
        // it there (its end would show Stopped while the main window plays on). A window that becomes main
        // brings its player's state along.
        self->updateNowPlayingInfoCenter(playbackState, self->isWindowLoaded() && self->window()->isMainWindow());
        // What the toolbar and the Touch Bar enable follows the player; no input event need come first.
        appkit::Application::shared().setWindowsNeedUpdate(true);
    });
}

// Maps the player's numeric state: 0 is stopped, 1 paused and 3 playing. Any other number, 2 for
// instance, is logged and leaves the centre untouched even for the main window. A known state from
// a window that is not main changes nothing.
void LXLibraryWindowController::updateNowPlayingInfoCenter(std::int64_t playbackState, bool isMain) {
    using mediaplayer::MPNowPlayingPlaybackState;
    MPNowPlayingPlaybackState state;
    switch (playbackState) {
    case 0: state = MPNowPlayingPlaybackState::stopped; break;
    case 1: state = MPNowPlayingPlaybackState::paused; break;
    case 3: state = MPNowPlayingPlaybackState::playing; break;
    default: log().error("Unknown AudioPlayer playbackState: %d", playbackState); return;
    }
    if (isMain)
        mediaplayer::MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(state);
}

// The player's state enters as its underlying number, which the switch above reads; this window
// now counts as main.
void LXLibraryWindowController::windowDidBecomeMain(appkit::Window &) {
    updateNowPlayingInfoCenter(static_cast<std::int64_t>(library_->playerController()->player()->playbackState()),
                               true);
}

// Leaving main shows stopped until the window that becomes main pushes its own player's state
// through windowDidBecomeMain.
void LXLibraryWindowController::windowDidResignMain(appkit::Window &) {
    mediaplayer::MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(
        mediaplayer::MPNowPlayingPlaybackState::stopped);
}

void LXLibraryWindowController::nowPlayingDidChange(const foundation::Notification &notification) {
    // The item is copied out of the notification so that the main-queue block owns it. A missing
    // userInfo, a missing key or an object of another type all count as nothing playing.
    std::optional<LXPlayableItem> item;
    if (notification.userInfo) {
        const auto found = notification.userInfo->find(LXNowPlayingKey());
        if (found != notification.userInfo->end()) {
            if (const std::shared_ptr<const LXPlayableItem> playing = found->second.asObject<const LXPlayableItem>())
                item = *playing;
        }
    }
    dispatch::DispatchQueue::main()->async([weak = weakSelf_, item] {
        const std::shared_ptr<LXLibraryWindowController> self = weak.lock();
        if (!self)
            return;
        // Nothing playing resets the window to its default display; otherwise the track is read
        // before the title changes.
        self->updateNowPlaying(item);
        appkit::Application::shared().setWindowsNeedUpdate(true);
    });
}

// Both the reset and the track go through the library's serial queue, so that a track read before playback
// stopped never lands after the reset.
void LXLibraryWindowController::updateNowPlaying(const std::optional<LXPlayableItem> &item) {
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [item](vantordb::Database &db) {
            // Runs on the database queue and gives an empty display for no item.
            NowPlayingDisplay display;
            if (item)
                readNowPlaying(db, item->track, display);
            return display;
        },
        [weak = weakSelf_](foundation::Result<NowPlayingDisplay> result) {
            // The display moves into the main-queue block. A window that is not loaded yet gets no
            // title from it.
            dispatch::DispatchQueue::main()->async([weak, display = std::move(result).get()] {
                const std::shared_ptr<LXLibraryWindowController> self = weak.lock();
                if (!self || !self->isWindowLoaded())
                    return;
                show(*self->window(), display);
            });
        });
}

void LXLibraryWindowController::audioProcessingOverload(const foundation::Notification &notification) {
    // Overloads of other players, such as another window's, are ignored, as are overloads while
    // this player is not playing. The player is matched by address against the notification's
    // object.
    const std::shared_ptr<LXPlayer> &player = library_->playerController()->player();
    if (notification.object != static_cast<const LXPlayer *>(player.get()) || !player->isPlaying())
        return;
    dispatch::DispatchQueue::main()->async([weak = weakSelf_] {
        if (const std::shared_ptr<LXLibraryWindowController> self = weak.lock())
            self->audioProcessingOverloadWhilePlaying();
    });
}

// Shows the overload bezel over this window; audioProcessingOverload calls it on the main queue.
void LXLibraryWindowController::audioProcessingOverloadWhilePlaying() {
    LXShowAudioProcessingOverloadBezel(window());
}
