#pragma once

#include "app/LXLibraryClient.h"
#include "app/LXRepeatingButton.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace appkit {
class InterfaceRegistry;
}

class LXPlayer;
enum class KMRAudioPlayerPlaybackState : std::uint32_t;

// The toolbar item of the previous, play/pause and next buttons of a library window. Holding previous or
// next seeks; holding Alt (Option) turns play/pause into stop. The buttons send their actions up the
// responder chain, to the library view controller; the item itself only shows the player's state. Made by
// the window controller's toolbar factory, which then hands it the library. Main thread only.
class LXPlaybackControlsToolbarItem : public appkit::ToolbarItem, public LXLibraryClient {
public:
    static constexpr const char *identifier = "LXPlaybackControlsToolbarItemIdentifier";

    LXPlaybackControlsToolbarItem();
    ~LXPlaybackControlsToolbarItem() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    // Once: observes the library's player and the modifier keys from then on.
    void setLibrary(std::shared_ptr<LXLibrary> library) override;

    appkit::Button *playButton() const { return playButton_; }
    LXRepeatingButton *previousButton() const { return previousButton_; }
    LXRepeatingButton *nextButton() const { return nextButton_; }

    // Enables the buttons, and puts the play button's state to the player's (on while playing or paused).
    void validate() override;

    // The play button's image, tool tip and state for a playback state of the engine.
    void updatePlayButton(KMRAudioPlayerPlaybackState state);

private:
    void playButtonAction(appkit::Object *sender);
    void playbackStateChangedWithNotification(const foundation::Notification &notification);
    void modifierFlagsChanged(const appkit::Event &event);
    LXPlayer *player() const;

    std::shared_ptr<LXLibrary> library_;
    // Made on the main thread, for the observer on the player's queue to take along to the main queue.
    appkit::Weak<LXPlaybackControlsToolbarItem> weakSelf_;
    appkit::EventMonitor eventMonitor_;
    foundation::ObserverToken playbackStateObservation_;
    QPointer<appkit::Button> playButton_;
    QPointer<LXRepeatingButton> previousButton_;
    QPointer<LXRepeatingButton> nextButton_;
};

// Registers LXPlaybackControlsToolbarItem and LXNowPlayingToolbarItem under their class names.
void registerPlaybackControlsToolbarItems(appkit::InterfaceRegistry &registry);
