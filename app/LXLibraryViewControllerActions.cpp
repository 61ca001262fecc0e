// The library view controller's player actions, their validation and the remote commands.

#include "app/LXLibraryViewController.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXPlayableCommands.h"

#include "hardware/AudioDevice.h"
#include "hardware/AudioHardwareError.h"
#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

namespace {

using mediaplayer::MPRemoteCommandHandlerStatus;

// A seek back within this many seconds of a track's start goes to the item before instead.
constexpr double previousTrackRestartThreshold = 3.0;
// Step passed to adjustDeviceVolume by the device volume actions: as given for an increase, and
// negated for a decrease.
constexpr float deviceVolumeStep = 0.0625f;

// Builds a full identifier by asking the main bundle to append the suffix to its own identifier,
// so the touch bar validator can compare items against it.
std::string touchBarIdentifier(std::string_view suffix) {
    return foundation::Bundle::identifierWithSuffix(std::string(suffix));
}

// Turns a captured exception into an error an alert can show. The two exception kinds that carry
// an NSError give it back as it is. Any other std::exception is wrapped in a new error with this
// controller's domain, code 0 and its what() text as the localized description.
foundation::NSErrorPtr errorOf(const std::exception_ptr &exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const foundation::NSErrorException &error) {
        return error.error();
    } catch (const halvoria::AudioHardwareError &error) {
        return error.error();
    } catch (const std::exception &error) {
        return foundation::NSError::make("LXLibraryViewController", 0,
                                         {{foundation::NSLocalizedDescriptionKey, std::string(error.what())}});
    }
}

// The output device's mute on its main output element; none when the player has no device or the mute
// cannot be read.
std::optional<bool> deviceMute(const LXPlayer &player) {
    const std::shared_ptr<halvoria::AudioDevice> device = player.outputDevice();
    if (device == nullptr)
        return std::nullopt;
    // Any std::exception while reading the mute becomes an empty answer, so menu validation can
    // disable the item rather than throw.
    try {
        return device->mute(halvoria::PropertyScope::output, halvoria::PropertyElement::main);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

// Connects each selector string to a handler on this controller. Plain actions call a member
// function. Settings actions change the player controller and mark its sequence. Mode actions and
// selection actions switch or select in the window. The new-playlist actions first switch to the
// playlist mode and then act on its pane.
void LXLibraryViewController::registerActions() {
    using Member = void (LXLibraryViewController::*)(appkit::Object *);
    // Each entry pairs a selector with a member taking the sender; the loop below wraps each in a
    // lambda that captures this and the member pointer.
    const std::pair<const char *, Member> members[] = {
        {"play:", &LXLibraryViewController::play},
        {"pause:", &LXLibraryViewController::pause},
        {"stop:", &LXLibraryViewController::stop},
        {"playPause:", &LXLibraryViewController::playPause},
        {"playPreviousTrack:", &LXLibraryViewController::playPreviousTrack},
        {"playNextTrack:", &LXLibraryViewController::playNextTrack},
        {"seekBackward:", &LXLibraryViewController::seekBackward},
        {"seekForward:", &LXLibraryViewController::seekForward},
        {"increaseDigitalVolume:", &LXLibraryViewController::increaseDigitalVolume},
        {"decreaseDigitalVolume:", &LXLibraryViewController::decreaseDigitalVolume},
        {"toggleDigitalVolumeMute:", &LXLibraryViewController::toggleDigitalVolumeMute},
        {"increaseDeviceVolume:", &LXLibraryViewController::increaseDeviceVolume},
        {"decreaseDeviceVolume:", &LXLibraryViewController::decreaseDeviceVolume},
        {"toggleDeviceVolumeMute:", &LXLibraryViewController::toggleDeviceVolumeMute},
        {"displayVolumeControls:", &LXLibraryViewController::displayVolumeControls},
        {"displayEqualizerControls:", &LXLibraryViewController::displayEqualizerControls},
        {"displayPlayerSettings:", &LXLibraryViewController::displayPlayerSettings},
        {"displayNowPlaying:", &LXLibraryViewController::displayNowPlaying},
    };
    for (const auto &[selector, member] : members)
        setActionHandler(selector, [this, member](appkit::Object *sender) { (this->*member)(sender); });

    // The settings only mark the sequence; it is rebuilt with them before the next item is chosen.
    auto setting = [this](const char *selector, std::function<void(LXPlayerController &)> change) {
        setActionHandler(selector, [this, change = std::move(change)](appkit::Object *) {
            LXPlayerController &controller = playerController();
            change(controller);
            // Runs after every change, so a shuffle or repeat setting never leaves the old
            // sequence in use.
            controller.setPlaySequenceNeedsUpdating(true);
        });
    };
    setting("enableShuffle:", [](LXPlayerController &c) { c.setShuffling(true); });
    setting("disableShuffle:", [](LXPlayerController &c) { c.setShuffling(false); });
    setting("shuffleByTrack:", [](LXPlayerController &c) { c.setShuffleMode(LXPlayerShuffleMode::byTrack); });
    setting("shuffleByAlbum:", [](LXPlayerController &c) { c.setShuffleMode(LXPlayerShuffleMode::byAlbum); });
    setting("shuffleByArtist:", [](LXPlayerController &c) { c.setShuffleMode(LXPlayerShuffleMode::byArtist); });
    setting("repeatOff:", [](LXPlayerController &c) { c.setRepeatMode(LXPlayerRepeatMode::off); });
    setting("repeatOne:", [](LXPlayerController &c) { c.setRepeatMode(LXPlayerRepeatMode::one); });
    setting("repeatAll:", [](LXPlayerController &c) { c.setRepeatMode(LXPlayerRepeatMode::all); });

    // Only a segmented control supplies a mode, its selected segment index; any other sender is
    // ignored.
    setActionHandler("setWindowDisplayMode:", [this](appkit::Object *sender) {
        if (auto *control = dynamic_cast<appkit::SegmentedControl *>(sender))
            setWindowDisplayMode(control->selectedSegment(), true);
    });
    // The index in this array is the display mode passed to setWindowDisplayMode: 0 album, 1
    // track, 2 artist, 3 playlist. validateMenuItem keeps the same order.
    const char *modeSelectors[] = {
        "selectAlbumViewMode:", "selectTrackViewMode:", "selectArtistViewMode:", "selectPlaylistViewMode:"};
    for (std::int64_t mode = 0; mode < 4; ++mode)
        setActionHandler(modeSelectors[mode], [this, mode](appkit::Object *) { setWindowDisplayMode(mode, true); });

    setActionHandler("selectAlbum:", [this](appkit::Object *sender) {
        // The second argument to selectValue follows the same mode numbering as modeSelectors.
        // Smart playlists share mode 3 with plain playlists below.
        selectValue(sender, 0, [](LXLibraryViewController &self, std::int64_t id) { self.selectAlbums({id}, {}); });
    });
    setActionHandler("selectTrack:", [this](appkit::Object *sender) {
        selectValue(sender, 1, [](LXLibraryViewController &self, std::int64_t id) { self.selectTracks({id}); });
    });
    setActionHandler("selectArtist:", [this](appkit::Object *sender) {
        selectValue(sender, 2, [](LXLibraryViewController &self, std::int64_t id) { self.selectArtists({id}, {}); });
    });
    setActionHandler("selectPlaylist:", [this](appkit::Object *sender) {
        selectValue(sender, 3, [](LXLibraryViewController &self, std::int64_t id) { self.selectPlaylist(id, {}); });
    });
    setActionHandler("selectSmartPlaylist:", [this](appkit::Object *sender) {
        selectValue(sender, 3,
                    [](LXLibraryViewController &self, std::int64_t id) { self.selectSmartPlaylist(id, {}); });
    });
    setActionHandler("showPlaySequenceOriginAndSelectNowPlaying:",
                     [this](appkit::Object *) { showPlaySequenceOriginAndSelectNowPlaying(); });

    // Both new-playlist actions switch the window to mode 3 and then call the given
    // LXPlaylistListing member on that mode's first pane.
    auto newPlaylist = [this](const char *selector, void (LXPlaylistListing::*make)(appkit::Object *)) {
        setActionHandler(selector, [this, make](appkit::Object *sender) {
            // The sender is handed on: held weakly, as a control may go while the switch animates.
            appkit::Weak<appkit::Object> heldSender(sender);
            // The controller is held weakly across the switch: if it is gone when the closure
            // runs, nothing is created.
            std::weak_ptr<appkit::ViewController> weak = weak_from_this();
            setWindowDisplayMode(3, true, [weak, make, heldSender] {
                auto self = std::static_pointer_cast<LXLibraryViewController>(weak.lock());
                if (self == nullptr)
                    return;
                // The pane is used only if it really is a playlist listing; otherwise the request
                // is dropped silently.
                if (auto list = std::dynamic_pointer_cast<LXPlaylistListing>(self->pane(3, 0)))
                    ((*list).*make)(heldSender.get());
            });
        });
    };
    newPlaylist("newPlaylist:", &LXPlaylistListing::newPlaylist);
    newPlaylist("newSmartPlaylist:", &LXPlaylistListing::newSmartPlaylist);
}

// Dereferences the library's player controller without a check, so the library and its controller
// must exist. validateMenuItem tests both before it reaches any player query.
LXPlayerController &LXLibraryViewController::playerController() const {
    return *library_->playerController();
}

LXPlayer &LXLibraryViewController::player() const {
    return *playerController().player();
}

// Shows the error as a sheet on this controller's window and ignores the response. With no window
// or no error nothing is shown.
void LXLibraryViewController::presentPlayerError(const foundation::NSErrorPtr &error) {
    appkit::Window *window = this->window();
    if (window == nullptr || error == nullptr)
        return;
    appkit::Alert::alertWithError(error)->beginSheetModalForWindow(window, [](appkit::ModalResponse) {});
}

// Runs a step that may throw and turns any exception into an alert through errorOf, so a failing
// volume change reaches the user instead of leaving the action.
void LXLibraryViewController::performShowingErrors(const std::function<void()> &step) {
    try {
        step();
    } catch (...) {
        presentPlayerError(errorOf(std::current_exception()));
    }
}

// Shared by play: and playPause:. A player that is stopped and has nothing ready hands the request
// on as playDefault:. Otherwise the given player member starts playback and reports failure
// through the error out-parameter.
void LXLibraryViewController::playOrPlayDefault(appkit::Object *sender,
                                                bool (KMRAudioPlayer::*start)(foundation::NSErrorPtr *)) {
    LXPlayer &player = this->player();
    if (player.isStopped() && !player.isReady()) {
        // A null target lets the application find the receiver from the sender, the same lookup
        // canPlayDefault performs.
        appkit::Application::shared().sendAction("playDefault:", nullptr, sender);
        return;
    }
    // What was loaded may fail before the player starts, and its stop come first: the player then starts
    // nothing rather than an empty engine, and answers without an error, the failure being shown as it is
    // reported.
    foundation::NSErrorPtr error;
    // A false return with a null error shows nothing, because presentPlayerError ignores null
    // errors.
    if (!(player.*start)(&error))
        presentPlayerError(error);
}

void LXLibraryViewController::play(appkit::Object *sender) {
    playOrPlayDefault(sender, &KMRAudioPlayer::playLoadedReturningError);
}

void LXLibraryViewController::playPause(appkit::Object *sender) {
    playOrPlayDefault(sender, &KMRAudioPlayer::togglePlayPauseLoadedReturningError);
}

void LXLibraryViewController::pause(appkit::Object *) {
    player().pause();
}

void LXLibraryViewController::stop(appkit::Object *) {
    player().stop();
}

// With the current time at 5.2 seconds, which is above the 3-second threshold, the track restarts
// at frame 0. At 2.0 seconds, at exactly 3.0, or with no time, the player skips to the previous
// item.
void LXLibraryViewController::playPreviousTrack(appkit::Object *) {
    LXPlayer &player = this->player();
    const std::optional<double> time = player.currentTime();
    if (time && *time > previousTrackRestartThreshold)
        player.seekToFrame(0);
    else
        player.skipToPreviousItem();
}

void LXLibraryViewController::playNextTrack(appkit::Object *) {
    player().skipToNextItem();
}

void LXLibraryViewController::seekBackward(appkit::Object *) {
    player().seekBackward();
}

void LXLibraryViewController::seekForward(appkit::Object *) {
    player().seekForward();
}

void LXLibraryViewController::increaseDigitalVolume(appkit::Object *) {
    performShowingErrors([this] { player().increaseDigitalVolume(); });
}

void LXLibraryViewController::decreaseDigitalVolume(appkit::Object *) {
    performShowingErrors([this] { player().decreaseDigitalVolume(); });
}

// Reads the digital mute flag and writes its opposite, so each call flips it.
void LXLibraryViewController::toggleDigitalVolumeMute(appkit::Object *) {
    player().setDigitalVolumeMuted(!player().digitalVolumeMuted());
}

// Device volume changes may throw from the hardware layer, so they run through
// performShowingErrors.
void LXLibraryViewController::increaseDeviceVolume(appkit::Object *) {
    performShowingErrors([this] { player().adjustDeviceVolume(deviceVolumeStep); });
}

void LXLibraryViewController::decreaseDeviceVolume(appkit::Object *) {
    performShowingErrors([this] { player().adjustDeviceVolume(-deviceVolumeStep); });
}

void LXLibraryViewController::toggleDeviceVolumeMute(appkit::Object *) {
    // A player may have no output device: there is no mute to toggle then.
    const std::shared_ptr<halvoria::AudioDevice> device = player().outputDevice();
    if (device == nullptr)
        return;
    // The user sees the result in the mute item's state; a device that refuses is left as it is.
    try {
        // Reads the current mute and writes its inverse on the same scope and element. If either
        // call throws, the exception is caught and nothing more is done.
        const bool muted = device->mute(halvoria::PropertyScope::output, halvoria::PropertyElement::main);
        device->setMute(!muted, halvoria::PropertyScope::output, halvoria::PropertyElement::main);
    } catch (const std::exception &) {
    }
}

// Asks the application which object would receive playDefault: from this sender. The command is
// available only when that object implements LXPlayableCommands and says it can play a default.
bool LXLibraryViewController::canPlayDefault(appkit::Object *sender) {
    appkit::Object *target = appkit::Application::shared().targetForAction("playDefault:", nullptr, sender);
    auto *playable = dynamic_cast<LXPlayableCommands *>(target);
    return playable != nullptr && playable->canPlayDefault();
}

// Mirrors playPreviousTrack. Without a current time the command is unavailable. Past the threshold
// a restart is always possible. Otherwise it needs a now-playing item with an item before it in
// the sequence.
bool LXLibraryViewController::canPlayPreviousTrack() {
    LXPlayer &player = this->player();
    const std::optional<double> time = player.currentTime();
    if (!time)
        return false;
    if (*time > previousTrackRestartThreshold)
        return true;
    const std::optional<LXPlayableItem> now = player.nowPlaying();
    if (!now)
        return false;
    LXPlayerController &controller = playerController();
    // Rebuilds the sequence if a setting marked it, so hasItemBefore answers from the current
    // shuffle and repeat settings.
    controller.updatePlaySequence();
    return controller.hasPlaySequence() && controller.hasItemBefore(*now);
}

// Available only when something is playing now and the freshly rebuilt sequence has an item after
// it.
bool LXLibraryViewController::canPlayNextTrack() {
    const std::optional<LXPlayableItem> now = player().nowPlaying();
    if (!now)
        return false;
    LXPlayerController &controller = playerController();
    controller.updatePlaySequence();
    return controller.hasPlaySequence() && controller.hasItemAfter(*now);
}

// Returns whether the item is enabled, and on the way sets its check state or title. The order
// matters. An empty action is disabled. View mode items are decided before the responder check.
// Unhandled selectors are disabled. Without a library or player controller every handled action is
// enabled without touching the player.
bool LXLibraryViewController::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    if (action.empty())
        return false;
    // Sets the check state from the flag and always enables the item, so settings items stay
    // clickable whether on or off.
    auto checked = [&item](bool on) {
        item.setState(on ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
        return true;
    };
    const char *modeSelectors[] = {
        "selectAlbumViewMode:", "selectTrackViewMode:", "selectArtistViewMode:", "selectPlaylistViewMode:"};
    // With windowDisplayMode_ equal to 1, selectTrackViewMode: is disabled and the other three
    // mode items are enabled.
    for (std::int64_t mode = 0; mode < 4; ++mode) {
        if (action == modeSelectors[mode])
            return windowDisplayMode_ != mode;
    }
    if (!respondsToSelector(action))
        return false;
    // Returning before the player queries keeps playerController() from dereferencing a null
    // controller.
    if (library_ == nullptr || library_->playerController() == nullptr)
        return true;
    LXPlayer &player = this->player();
    LXPlayerController &controller = playerController();
    if (action == "showPlaySequenceOriginAndSelectNowPlaying:")
        return player.nowPlaying().has_value();
    if (action == "play:")
        return !player.isPlaying();
    if (action == "pause:")
        return !player.isPaused();
    if (action == "stop:")
        return !player.isStopped();
    // The title follows the player's state: Pause while playing, Resume while paused, otherwise
    // Play. The stopped case is enabled only when a default play target exists for this
    // controller.
    if (action == "playPause:") {
        if (player.isPlaying()) {
            item.setTitle(foundation::Bundle::localizedString("Pause", "Pause Player Command"));
            return true;
        }
        if (player.isPaused()) {
            item.setTitle(foundation::Bundle::localizedString("Resume", "Resume Player Command"));
            return true;
        }
        item.setTitle(foundation::Bundle::localizedString("Play", "Play Player Command"));
        return canPlayDefault(this);
    }
    if (action == "playPreviousTrack:")
        return canPlayPreviousTrack();
    if (action == "playNextTrack:")
        return canPlayNextTrack();
    if (action == "enableShuffle:")
        return checked(controller.isShuffling());
    if (action == "disableShuffle:")
        return checked(!controller.isShuffling());
    if (action == "shuffleByTrack:")
        return checked(controller.shuffleMode() == LXPlayerShuffleMode::byTrack);
    if (action == "shuffleByAlbum:")
        return checked(controller.shuffleMode() == LXPlayerShuffleMode::byAlbum);
    if (action == "shuffleByArtist:")
        return checked(controller.shuffleMode() == LXPlayerShuffleMode::byArtist);
    if (action == "repeatOff:")
        return checked(controller.repeatMode() == LXPlayerRepeatMode::off);
    if (action == "repeatOne:")
        return checked(controller.repeatMode() == LXPlayerRepeatMode::one);
    if (action == "repeatAll:")
        return checked(controller.repeatMode() == LXPlayerRepeatMode::all);
    // Digital volume runs from 0 to 1 here: at 1.0 the increase is disabled, and at 0.0 the
    // decrease is.
    if (action == "increaseDigitalVolume:")
        return player.digitalVolume() < 1.0f;
    if (action == "decreaseDigitalVolume:")
        return player.digitalVolume() > 0.0f;
    if (action == "toggleDigitalVolumeMute:")
        return checked(player.digitalVolumeMuted());
    // Device volume items also need the player to report device volume control before the bounds
    // are checked.
    if (action == "increaseDeviceVolume:")
        return player.hasDeviceVolumeControl() && player.deviceVolume() < 1.0f;
    if (action == "decreaseDeviceVolume:")
        return player.hasDeviceVolumeControl() && player.deviceVolume() > 0.0f;
    if (action == "toggleDeviceVolumeMute:") {
        // Without an output device, or with a mute that cannot be read, there is nothing to toggle.
        const std::optional<bool> muted = deviceMute(player);
        // The check state is set even when the mute is unknown, showing off, while the return
        // value disables the item.
        checked(muted.value_or(false));
        return muted.has_value();
    }
    // Any other selector this controller responds to, such as the display and selection actions,
    // is enabled.
    return true;
}

bool LXLibraryViewController::validateTouchBarItem(appkit::TouchBarItem &item) {
    // The full identifiers are built once, on the first call, and compared with each item's
    // identifier.
    static const std::string rewind = touchBarIdentifier("LibraryWindowController.TouchBar.Rewind");
    static const std::string fastForward = touchBarIdentifier("LibraryWindowController.TouchBar.FastForward");
    static const std::string playPause = touchBarIdentifier("LibraryWindowController.TouchBar.PlayPause");
    const std::string &identifier = item.identifier();
    if (identifier == rewind)
        return canPlayPreviousTrack();
    if (identifier == fastForward)
        return canPlayNextTrack();
    // Items with other identifiers are disabled.
    if (identifier != playPause)
        return false;
    // The play/pause item must be a button item, since its image is swapped to match the state.
    auto *button = dynamic_cast<appkit::ButtonTouchBarItem *>(&item);
    if (button == nullptr)
        return false;
    const KMRAudioPlayerPlaybackState state = player().playbackState();
    const bool playing = state == KMRAudioPlayerPlaybackState::playing;
    // Shows the pause image while playing and the play image otherwise. If the named image is
    // missing, the button keeps its current image.
    if (std::optional<appkit::Image> image = appkit::Image::named(playing ? appkit::ImageName::touchBarPauseTemplate
                                                                          : appkit::ImageName::touchBarPlayTemplate))
        button->setImage(*image);
    // Enabled when playing or paused, where the button pauses or resumes, or when a default play
    // target exists for a stopped player.
    return playing || state == KMRAudioPlayerPlaybackState::paused || canPlayDefault(button);
}

// While the alert of an error holds back the window's mouse and keys (that of a failed play, application-modal,
// or a sheet on the window), the media controls still reach the application. The commands that may start
// playing, and so fail and present their error over the one waiting, are refused then, as their buttons and keys
// are: the answer tells the sender at once, where a command kept until the alert is answered would fail again
// then, one alert after another. Pausing, stopping, seeking and the settings cannot fail that way and still act,
// so that a person can silence the player whatever the window shows; a play/pause of a playing player pauses.
// Other sheets (an editor, a confirmation) hold nothing back: a play started under them shows its error as usual.
bool LXLibraryViewController::holdsBackRemoteCommand(LXRemoteCommand kind) const {
    const appkit::Window *window = this->window();
    // All three conditions must hold: a window, blocked by a modal, while an error alert is modal.
    // Otherwise every command goes through.
    if (window == nullptr || !window->isBlockedByModalWindow() || !appkit::Alert::errorAlertIsModal())
        return false;
    switch (kind) {
    case LXRemoteCommand::play:
    case LXRemoteCommand::nextTrack:
    case LXRemoteCommand::previousTrack: return true;
    // A play/pause of a playing player only pauses, so it is held back only when it would start
    // playback.
    case LXRemoteCommand::togglePlayPause: return !player().isPlaying();
    default: return false;
    }
}

mediaplayer::MPRemoteCommandHandlerStatus
LXLibraryViewController::handleRemoteCommand(LXRemoteCommand kind, const mediaplayer::MPRemoteCommandEvent &event) {
    // A held-back command returns at once with commandFailed, before any player call.
    if (holdsBackRemoteCommand(kind))
        return MPRemoteCommandHandlerStatus::commandFailed;
    switch (kind) {
    // The player actions receive a null sender: a play that falls back to playDefault: then lets
    // the application find a target with no sender.
    case LXRemoteCommand::play: play(nullptr); return MPRemoteCommandHandlerStatus::success;
    case LXRemoteCommand::pause: pause(nullptr); return MPRemoteCommandHandlerStatus::success;
    case LXRemoteCommand::stop: stop(nullptr); return MPRemoteCommandHandlerStatus::success;
    case LXRemoteCommand::togglePlayPause: playPause(nullptr); return MPRemoteCommandHandlerStatus::success;
    case LXRemoteCommand::nextTrack: playNextTrack(nullptr); return MPRemoteCommandHandlerStatus::success;
    case LXRemoteCommand::previousTrack: playPreviousTrack(nullptr); return MPRemoteCommandHandlerStatus::success;
    case LXRemoteCommand::changeRepeatMode: {
        const auto *change = dynamic_cast<const mediaplayer::MPChangeRepeatModeCommandEvent *>(&event);
        if (change == nullptr)
            return MPRemoteCommandHandlerStatus::commandFailed;
        // The repeat type indexes the modes table below. For example, type 2 picks modes[2],
        // repeat all. Values outside 0 to 2 are logged, change nothing, and are still answered
        // with success.
        const auto type = static_cast<long>(change->repeatType());
        if (type < 0 || type > 2) {
            oslog::Logger::defaultLog().error("Unknown repeatType in MPChangeRepeatModeCommandEvent: %d", type);
            return MPRemoteCommandHandlerStatus::success;
        }
        // The order here must follow the event's repeat types: off, one, all.
        const LXPlayerRepeatMode modes[] = {LXPlayerRepeatMode::off, LXPlayerRepeatMode::one, LXPlayerRepeatMode::all};
        playerController().setRepeatMode(modes[type]);
        // Marked like the menu settings, so the next item is chosen from a rebuilt sequence.
        playerController().setPlaySequenceNeedsUpdating(true);
        return MPRemoteCommandHandlerStatus::success;
    }
    case LXRemoteCommand::changeShuffleMode: {
        const auto *change = dynamic_cast<const mediaplayer::MPChangeShuffleModeCommandEvent *>(&event);
        if (change == nullptr)
            return MPRemoteCommandHandlerStatus::commandFailed;
        // Type 0 turns shuffling off. Type 1 sets the track mode and type 2 the album mode,
        // without touching whether shuffling is on. Values outside 0 to 2 are logged and answered
        // with success.
        const auto type = static_cast<long>(change->shuffleType());
        if (type < 0 || type > 2) {
            oslog::Logger::defaultLog().error("Unknown shuffleType in MPChangeShuffleModeCommandEvent: %d", type);
            return MPRemoteCommandHandlerStatus::success;
        }
        // Items and collections choose the mode only; they never switch shuffling on.
        if (type == 0)
            playerController().setShuffling(false);
        else
            playerController().setShuffleMode(type == 1 ? LXPlayerShuffleMode::byTrack : LXPlayerShuffleMode::byAlbum);
        playerController().setPlaySequenceNeedsUpdating(true);
        return MPRemoteCommandHandlerStatus::success;
    }
    case LXRemoteCommand::skipBackward:
    // Both skips read the interval carried by the event and seek by it, backward or forward
    // according to the kind.
    case LXRemoteCommand::skipForward: {
        const auto *skip = dynamic_cast<const mediaplayer::MPSkipIntervalCommandEvent *>(&event);
        // An event of the wrong class for its kind fails the command rather than seeking by an
        // unknown interval.
        if (skip == nullptr)
            return MPRemoteCommandHandlerStatus::commandFailed;
        if (kind == LXRemoteCommand::skipBackward)
            player().seekBackward(skip->interval());
        else
            player().seekForward(skip->interval());
        return MPRemoteCommandHandlerStatus::success;
    }
    case LXRemoteCommand::changePlaybackPosition: {
        const auto *position = dynamic_cast<const mediaplayer::MPChangePlaybackPositionCommandEvent *>(&event);
        if (position == nullptr)
            return MPRemoteCommandHandlerStatus::commandFailed;
        // Seeks to the absolute position the event carries, in time rather than frames.
        player().seekToTime(position->positionTime());
        return MPRemoteCommandHandlerStatus::success;
    }
    // Any kind not listed above is answered with commandFailed.
    default: return MPRemoteCommandHandlerStatus::commandFailed;
    }
}
