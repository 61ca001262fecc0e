#pragma once

#include "app/LXLibraryClient.h"
#include "app/LXTrackDisplay.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/CycleTimer.h"
#include "platform/appkit/PopoverDelegate.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>
#include <QVBoxLayout>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace appkit {
class InterfaceRegistry;
} // namespace appkit

// The now-playing popover of a library window: the title, album title and artist of the track the window's
// player plays, in three lines beside its artwork, which changes every 5 s when the track has several
// images and shows a dashed grey outline when it has none.
//
// The library view controller makes one per window ("LXNowPlayingView"), sets its library, and before each
// presentation sets its represented object to the item playing (an LXPlayableItem object). While shown it
// follows the player: each new now-playing item replaces the text and artwork; nothing playing any more
// leaves the last track. The player's notification arrives on its event queue and only hands the track on;
// the track is read on the library's database queue and shown on the main queue, so a busy library never
// holds up the main thread. Main thread only.
class LXNowPlayingViewController final : public appkit::ViewController,
                                         public LXLibraryClient,
                                         public appkit::PopoverDelegate {
public:
    // The name of the artwork timer, for ManualTimers in tests.
    static constexpr const char *artTimerName = "LXNowPlaying.art";
    static constexpr int contentWidth = 360;
    static constexpr int contentHeight = 88;

    LXNowPlayingViewController();
    ~LXNowPlayingViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void loadView() override;
    void viewDidLayout() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void popoverWillClose(appkit::Popover &popover) override;

    // The outlets, once the view has loaded.
    appkit::TextField *textField() const { return textField_; }
    appkit::TextField *secondaryTextField() const { return secondaryTextField_; }
    appkit::TextField *tertiaryTextField() const { return tertiaryTextField_; }
    appkit::ArtworkView *artworkView() const { return artworkView_; }
    bool isCyclingArtwork() const { return artTimer_.isCycling(); }
    // The loads applied since the controller was made: one per now-playing change while shown.
    std::size_t loadedTrackCount() const { return loadedTracks_; }

    // Observer of the player's now-playing change, on the posting thread.
    void nowPlayingDidChangeWithNotification(const foundation::Notification &notification);
    // Shows the track: read on the library's queue and applied on the main queue, later. Any thread.
    void loadTrack(std::int64_t track);

private:
    void showTrack(LXTrackDisplay display);
    void stopFollowingPlayer();

    QPointer<QVBoxLayout> stackView_;
    QPointer<appkit::TextField> textField_;
    QPointer<appkit::TextField> secondaryTextField_;
    QPointer<appkit::TextField> tertiaryTextField_;
    QPointer<appkit::ArtworkView> artworkView_;
    appkit::CycleTimer artTimer_{artTimerName};
    std::shared_ptr<LXLibrary> library_;
    foundation::ObserverToken nowPlayingObservation_;
    std::size_t loadedTracks_ = 0;
};

// Registers the class under its interface name, "LXNowPlayingView". The application's setup calls it.
void registerNowPlayingViewController(appkit::InterfaceRegistry &registry);
