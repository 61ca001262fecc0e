#pragma once

#include "platform/mediaplayer/MPRISDelegate.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace appkit {
class ViewController;
}

class LXPlayerController;

// The content controller of the application's main window (the last active window still open, kept while
// the application is inactive), reached through the window's controller; null without one. The remote
// commands and the desktop's media controls act on it alone. Main thread.
std::shared_ptr<appkit::ViewController> LXMainWindowContentViewController();

// What the desktop's media controls ask of the application besides its commands: they raise and quit it,
// switch shuffling on, and read the main window's player settings and what its player plays. Every call
// looks the main window up again, so that the controls follow it as it changes; without a main library
// window they read repeat off, no shuffling, position 0, no length, volume 0 and no track. Main thread.
class LXMPRISBridge final : public mediaplayer::MPRISDelegate {
public:
    LXMPRISBridge() = default;

    void mprisRaise() override;
    void mprisQuit() override;
    void mprisEnableShuffle() override;

    mediaplayer::MPRepeatType mprisRepeatType() const override;
    bool mprisIsShuffling() const override;
    double mprisPosition() const override;
    std::optional<double> mprisLength() const override;
    double mprisVolume() const override;
    std::optional<std::int64_t> mprisTrackRowID() const override;

private:
    // The player controller of the main window's library, if the main window shows one.
    static std::shared_ptr<LXPlayerController> mainPlayerController();
};
