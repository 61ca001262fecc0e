#pragma once

#include "app/LXLibraryClient.h"
#include "app/LXRemoteCommandHandling.h"
#include "app/LXRestorableState.h"
#include "app/LXTouchBarItemValidation.h"

#include "platform/appkit/BusyIndicator.h"
#include "platform/appkit/MenuDelegate.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NSError.h"

#include <QPointer>
#include <QStackedWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KMRAudioPlayer;
class LXPlayer;
class LXPlayerController;

namespace appkit {
class InterfaceRegistry;
class Menu;
} // namespace appkit

namespace foundation {
class NSKeyedArchiver;
class NSKeyedUnarchiver;
} // namespace foundation

// The content of every library window: the four browsers of the window's library, one at a time (the
// window display mode: 0 albums, 1 tracks, 2 artists, 3 playlists, each the index of its browser among the
// children), the status bar and activity spinner along the bottom, the routing of requests to show an
// album, track, artist or playlist, and the target of the window's transport, shuffle, repeat and volume
// commands with their validation, and of the remote commands that reach the main window.
//
// The browsers and the status bar come from the interface registry by class name; a browser that is not
// registered leaves its mode an empty page, to which nothing is routed. The library is set (setLibrary)
// before the view loads. Main thread only.
class LXLibraryViewController : public appkit::ViewController,
                                public LXLibraryClient,
                                public LXTouchBarItemValidation,
                                public LXRemoteCommandHandling,
                                public LXRestorableState,
                                public appkit::MenuDelegate {
public:
    using Completion = std::function<void()>;

    static constexpr const char *viewModeToolbarItemIdentifier = "LXLibraryViewModeToolbarItemIdentifier";
    // The class names under which the children are instantiated, in the order of the children.
    static const std::vector<std::string> &browserClassNames();
    static constexpr const char *statusBarClassName = "LXPlayerStatusViewController";
    // The interface names under which the control popovers' controllers are instantiated.
    static constexpr const char *volumeControlClassName = "LXVolumeControlView";
    static constexpr const char *equalizerControlClassName = "LXEqualizerControlView";
    static constexpr const char *playerSettingsClassName = "LXPlayerSettingsView";
    static constexpr const char *nowPlayingClassName = "LXNowPlayingView";
    // The track actions menu's item whose submenu lists the playlists.
    static constexpr int addToPlaylistItemTag = 10000;
    // The titles and actions of the sort keys of the track sorting submenu, in the order of the tables'
    // columns; the submenu has the playlist order above them and the two directions below.
    static const std::vector<std::pair<std::string, appkit::Selector>> &trackSortingActions();

    LXLibraryViewController();
    ~LXLibraryViewController() override;

    // LXLibraryClient.
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    std::int64_t windowDisplayMode() const noexcept { return windowDisplayMode_; }
    const std::shared_ptr<appkit::ViewController> &displayedLibraryContentViewController() const noexcept {
        return displayed_;
    }
    // The bottom bar and its spinner, and the menu that the browsers' track lists show.
    QWidget *bottomBar() const { return bottomBar_; }
    appkit::BusyIndicator *progressIndicator() const { return progressIndicator_; }
    const std::shared_ptr<appkit::Menu> &trackActionsContextMenu() const noexcept { return trackActionsContextMenu_; }
    const std::shared_ptr<appkit::Menu> &trackSortingActionsSubmenu() const noexcept {
        return trackSortingActionsSubmenu_;
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // The window's restorable state: the display mode under "windowDisplayMode". A stored mode outside 0 to
    // 3 is logged and leaves the mode as it is.
    void encodeRestorableStateWithCoder(foundation::NSKeyedArchiver &coder) override;
    void restoreStateWithCoder(const foundation::NSKeyedUnarchiver &coder) override;

    // Shows the browser of the mode; the completion runs once it is on screen (at once when it already
    // is, or for the first display; after the cross-fade otherwise). An illegal mode is logged and never
    // completes.
    void setWindowDisplayMode(std::int64_t mode, bool animated, Completion completion = {});
    void displayLibraryContentViewController(const std::shared_ptr<appkit::ViewController> &child, bool animated,
                                             Completion completion = {});

    // Selection in the browser on screen (the callers switch to it first), after the browser's queued work.
    void selectAlbums(std::vector<std::int64_t> albums, std::optional<std::int64_t> track);
    void selectTracks(std::vector<std::int64_t> tracks);
    void selectArtists(std::vector<std::int64_t> artists, std::optional<std::int64_t> track);
    void selectPlaylist(std::int64_t playlist, std::optional<std::int64_t> entry);
    void selectSmartPlaylist(std::int64_t smartPlaylist, std::optional<std::int64_t> track);
    // Shows the browser the play sequence was built from, with what plays selected in it.
    void showPlaySequenceOriginAndSelectNowPlaying();

    // The player actions (also reachable by their selectors through the responder chain).
    void play(appkit::Object *sender);
    void pause(appkit::Object *sender);
    void stop(appkit::Object *sender);
    void playPause(appkit::Object *sender);
    void playPreviousTrack(appkit::Object *sender);
    void playNextTrack(appkit::Object *sender);
    void seekBackward(appkit::Object *sender);
    void seekForward(appkit::Object *sender);
    void increaseDigitalVolume(appkit::Object *sender);
    void decreaseDigitalVolume(appkit::Object *sender);
    void toggleDigitalVolumeMute(appkit::Object *sender);
    void increaseDeviceVolume(appkit::Object *sender);
    void decreaseDeviceVolume(appkit::Object *sender);
    void toggleDeviceVolumeMute(appkit::Object *sender);

    // The control popovers. The sender is the toolbar button (the popover hangs below it) or a menu item
    // (it opens downward from the top edge of the key window's content: a popover is part of its window
    // and would be cut off above that edge); any other sender opens nothing. Each controller is made on
    // first use and kept; while it is shown another press does nothing. The now-playing popover opens only
    // while something plays, and shows the item playing at that moment.
    virtual void displayVolumeControls(appkit::Object *sender);
    virtual void displayEqualizerControls(appkit::Object *sender);
    virtual void displayPlayerSettings(appkit::Object *sender);
    virtual void displayNowPlaying(appkit::Object *sender);
    const std::shared_ptr<appkit::ViewController> &volumeControlViewController() const {
        return volumeControlViewController_;
    }
    const std::shared_ptr<appkit::ViewController> &equalizerControlViewController() const {
        return equalizerControlViewController_;
    }
    const std::shared_ptr<appkit::ViewController> &playerSettingsViewController() const {
        return playerSettingsViewController_;
    }
    const std::shared_ptr<appkit::ViewController> &nowPlayingViewController() const {
        return nowPlayingViewController_;
    }

    // appkit::MenuDelegate: rebuilds the track actions menu's playlist submenu from the collection as the
    // menu opens.
    void menuNeedsUpdate(appkit::Menu &menu) override;

    bool validateMenuItem(appkit::MenuItem &item) override;
    // LXTouchBarItemValidation.
    bool validateTouchBarItem(appkit::TouchBarItem &item) override;
    // LXRemoteCommandHandling.
    mediaplayer::MPRemoteCommandHandlerStatus
    handleRemoteCommand(LXRemoteCommand kind, const mediaplayer::MPRemoteCommandEvent &event) override;

    // Whether the pane had the keyboard focus when it was last shown (or has it now).
    static bool isFirstResponder(const QWidget *pane);

private:
    void registerActions();
    // The track actions menu (play, add to playlist, edit and reload metadata, show in the file manager,
    // remove from the library) and the track sorting submenu.
    void makeTrackMenus();
    void activityDidChange();
    // The child of a mode, when it is a registered browser.
    std::shared_ptr<appkit::ViewController> browser(std::int64_t mode) const;
    // Item 0 or 1 of a split browser's items.
    std::shared_ptr<appkit::ViewController> pane(std::int64_t mode, std::size_t item) const;
    // Runs the block on the main queue after everything queued before on the pane's queue, while both this
    // controller and the pane live.
    void afterQueuedWork(const std::shared_ptr<appkit::ViewController> &pane,
                         std::function<void(LXLibraryViewController &self, appkit::ViewController &pane)> block);
    // Selects the track in the library and then, after the detail pane's queued work, in the detail pane of
    // the mode (album, artist or smart-playlist tracks), which takes the focus.
    void selectTrackInDetail(std::int64_t mode, std::int64_t track);
    void focus(const std::shared_ptr<appkit::ViewController> &child);
    void makeFirstResponder(QWidget *widget);
    void selectValue(appkit::Object *sender, std::int64_t mode,
                     const std::function<void(LXLibraryViewController &, std::int64_t)> &select);

    // Makes the popover's controller on first use; null when its class is not registered.
    const std::shared_ptr<appkit::ViewController> &popoverController(std::shared_ptr<appkit::ViewController> &field,
                                                                     const char *className);
    void presentControlPopover(const std::shared_ptr<appkit::ViewController> &controller, appkit::Object *sender);
    void displayControlPopover(std::shared_ptr<appkit::ViewController> &field, const char *className,
                               appkit::Object *sender);

    LXPlayerController &playerController() const;
    LXPlayer &player() const;
    void presentPlayerError(const foundation::NSErrorPtr &error);
    void performShowingErrors(const std::function<void()> &step);
    // Play and play/pause: with nothing loaded the browser on screen plays its default instead.
    void playOrPlayDefault(appkit::Object *sender, bool (KMRAudioPlayer::*start)(foundation::NSErrorPtr *));
    bool canPlayDefault(appkit::Object *sender);
    bool canPlayPreviousTrack();
    bool canPlayNextTrack();
    // Whether a remote command of the kind is held back now: see handleRemoteCommand.
    bool holdsBackRemoteCommand(LXRemoteCommand kind) const;

    std::shared_ptr<LXLibrary> library_;
    std::int64_t windowDisplayMode_ = 0;
    std::shared_ptr<appkit::ViewController> displayed_;
    QPointer<QStackedWidget> content_;
    QPointer<QWidget> bottomBar_;
    QPointer<appkit::BusyIndicator> progressIndicator_;
    std::shared_ptr<appkit::Menu> trackActionsContextMenu_;
    std::shared_ptr<appkit::Menu> trackSortingActionsSubmenu_;
    std::vector<foundation::ObserverToken> activityObservations_;
    std::shared_ptr<appkit::ViewController> volumeControlViewController_;
    std::shared_ptr<appkit::ViewController> equalizerControlViewController_;
    std::shared_ptr<appkit::ViewController> playerSettingsViewController_;
    std::shared_ptr<appkit::ViewController> nowPlayingViewController_;
};

// Registers LXLibraryViewController under its class name, for the library window controller to make.
void registerLibraryViewController(appkit::InterfaceRegistry &registry);
