#pragma once

#include "library/LXPlayableItem.h"

#include "platform/appkit/SearchField.h"
#include "app/LXRestorableState.h"

#include "platform/appkit/Toolbar.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXLibrary;

// Controls one library window: its content controller, toolbar and Touch Bar, the ReplayGain preferences
// of its player, what plays in its title, the now-playing centre's state while it is main, and the archive
// of its player and view state. Made by the application delegate with the window's own library. Main
// thread only, except where a handler says otherwise.
class LXLibraryWindowController : public appkit::WindowController,
                                  public appkit::ToolbarDelegate,
                                  public appkit::TouchBarDelegate {
public:
    static constexpr const char *toolbarIdentifier = "LXLibraryWindowToolbarIdentifier";
    static constexpr const char *playbackControlsItemIdentifier = "LXPlaybackControlsToolbarItemIdentifier";
    static constexpr const char *trackSequencingControlsItemIdentifier =
        "LXTrackSequencingControlsToolbarItemIdentifier";
    static constexpr const char *nowPlayingItemIdentifier = "LXNowPlayingToolbarItemIdentifier";
    static constexpr const char *libraryViewModeItemIdentifier = "LXLibraryViewModeToolbarItemIdentifier";
    static constexpr const char *outputSettingsItemIdentifier = "LXOutputSettingsToolbarItemIdentifier";
    static constexpr const char *equalizerControlsItemIdentifier = "LXEqualizerControlsToolbarItemIdentifier";
    static constexpr const char *volumeControlsItemIdentifier = "LXVolumeControlsToolbarItemIdentifier";
    static constexpr const char *searchLibraryItemIdentifier = "LXSearchLibraryToolbarItemIdentifier";
    // The bundle identifier followed by ".LibraryWindowController.TouchBar", and its three items.
    static const std::string &touchBarIdentifier();
    static const std::string &rewindItemIdentifier();
    static const std::string &playPauseItemIdentifier();
    static const std::string &fastForwardItemIdentifier();

    explicit LXLibraryWindowController(std::shared_ptr<LXLibrary> library);
    ~LXLibraryWindowController() override;

    const std::shared_ptr<LXLibrary> &library() const noexcept { return library_; }
    // The search toolbar item's field, once that item went into the toolbar; null without one.
    appkit::SearchField *searchField() const { return searchField_; }

    // Installs the content controller (the registered "LXLibraryViewController", else a plain one), the
    // toolbar, the player's error handler, the ReplayGain preferences and the observers.
    void windowDidLoad() override;
    // A toolbar for the window, when it has one.
    virtual void makeToolbar();
    // Tag 1 (show the find interface) starts the search item's search interaction; other tags do nothing.
    virtual void performFindPanelAction(appkit::Object *sender);
    // Shows the item in the window's title, subtitle, represented file and document icon, or resets them
    // without one. The track is read on the library's queue; the window is changed on the main queue, in the
    // order of the calls.
    virtual void updateNowPlaying(const std::optional<LXPlayableItem> &item);
    // Called on the main queue for an overload of this window's player while it plays: shows the overload
    // bezel.
    virtual void audioProcessingOverloadWhilePlaying();

    // Writes the window's player and view state into the archive, and reads it back: each key that the
    // archive holds is applied, a value that does not fit is skipped.
    void windowWillEncodeRestorableState(appkit::Window &window, foundation::NSKeyedArchiver &coder);
    void windowDidDecodeRestorableState(appkit::Window &window, const foundation::NSKeyedUnarchiver &coder);

    // appkit::WindowDelegate.
    void windowWillClose(appkit::Window &window) override;
    // Each dimension snaps to 960 × 720 within less than 20 points of it.
    QSize windowWillResize(appkit::Window &window, QSize proposedSize) override;
    void windowDidBecomeMain(appkit::Window &window) override;
    void windowDidResignMain(appkit::Window &window) override;

    // appkit::ToolbarDelegate.
    std::shared_ptr<appkit::ToolbarItem> itemForItemIdentifier(appkit::Toolbar &toolbar, const std::string &identifier,
                                                               bool willBeInserted) override;
    std::vector<std::string> allowedItemIdentifiers(appkit::Toolbar &toolbar) override;
    std::vector<std::string> defaultItemIdentifiers(appkit::Toolbar &toolbar) override;
    std::vector<std::string> selectableItemIdentifiers(appkit::Toolbar &toolbar) override;

    // appkit::TouchBarDelegate and the Touch Bar.
    std::shared_ptr<appkit::TouchBar> makeTouchBar() override;
    std::shared_ptr<appkit::TouchBarItem> makeItemForIdentifier(appkit::TouchBar &touchBar,
                                                                const std::string &identifier) override;

    // Find is enabled for tag 1 only; other items when the controller has their action.
    bool validateMenuItem(appkit::MenuItem &item) override;

private:
    // The player's notifications, each on the player's event queue.
    void playbackStateChanged(const foundation::Notification &notification);
    void nowPlayingDidChange(const foundation::Notification &notification);
    void audioProcessingOverload(const foundation::Notification &notification);
    // The centre's state for the engine's, written only for the main window's player (any other value is
    // logged and leaves the centre).
    static void updateNowPlayingInfoCenter(std::int64_t playbackState, bool isMain);

    void pushReplayGainPreferences();
    void observeReplayGainPreferences();
    std::shared_ptr<appkit::ToolbarItem> makeLibraryClientItem(const std::string &className) const;

    QPointer<appkit::SearchField> searchField_;
    const std::shared_ptr<LXLibrary> library_;
    std::weak_ptr<LXLibraryWindowController> weakSelf_;
    foundation::ObserverToken replayGainEnabledObservation_;
    foundation::ObserverToken replayGainPreamplificationObservation_;
    foundation::ObserverToken replayGainPreferredGainObservation_;
    foundation::ObserverToken replayGainClippingPreventionObservation_;
    // Last: they end first, so that no handler runs once the controller goes.
    std::vector<foundation::ObserverToken> playerObservations_;
};
