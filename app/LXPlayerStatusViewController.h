#pragma once

#include "app/LXLibraryClient.h"
#include "app/LXPlaybackProgressSlider.h"
#include "app/LXTrackDisplay.h"

#include "platform/appkit/Animation.h"
#include "platform/appkit/AttributedString.h"
#include "platform/appkit/CycleTimer.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/MainQueueTimer.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXPlayer;

namespace appkit {
class InterfaceRegistry;
class Popover;
} // namespace appkit

// The bar along the bottom of a library window that shows what the window's player plays: a 44 x 44
// artwork image (the track's thumbnails in turn every 5 s), one line of text (title, artist and album in
// turn every 5 s), the elapsed and remaining time and a position slider that seeks, refreshed every 200 ms.
// While nothing plays only the placeholder artwork shows, centred. A click on the artwork while something
// plays opens it in a dark popover at its own size.
//
// The library window's view controller makes it from the interface registry ("LXPlayerStatusViewController")
// and hands it the window's library before its view loads. The player's notifications arrive on its event
// queue and only hand work on: the track's text and thumbnails are read on the library's queue, the views
// change on the main queue. Appearing shows what the player plays already; disappearing stops the timers.
class LXPlayerStatusViewController final : public appkit::ViewController, public LXLibraryClient {
public:
    // The names of its timers, for ManualTimers in tests.
    static constexpr const char *updateTimerName = "LXPlayerStatus.update";
    static constexpr const char *artTimerName = "LXPlayerStatus.art";
    static constexpr const char *textTimerName = "LXPlayerStatus.text";
    static constexpr int imageSize = 44;
    static constexpr double seekThreshold = 0.005;

    LXPlayerStatusViewController();
    ~LXPlayerStatusViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewDidLayout() override;

    // The outlets, once the view has loaded.
    appkit::TextField *currentTime() const { return currentTime_; }
    appkit::TextField *remainingTime() const { return remainingTime_; }
    LXPlaybackProgressSlider *playbackPosition() const { return playbackPosition_; }
    appkit::ImageView *imageView() const { return imageView_; }
    appkit::TextField *textField() const { return textField_; }
    // The last artwork popover shown.
    const std::shared_ptr<appkit::Popover> &imagePopover() const { return imagePopover_; }

    // The slider's action: seeks to its value unless that is within 0.005 of the track of where playback is.
    void performSeek(appkit::Object *sender);
    // The artwork's click recogniser's action.
    void imageClicked(appkit::Object *sender);
    // Observers of the player's notifications, on the posting thread.
    void playbackStateChangedWithNotification(const foundation::Notification &notification);
    void nowPlayingDidChangeWithNotification(const foundation::Notification &notification);
    // Slider and times from the player.
    void updatePlaybackTimeDisplay();
    // Puts the string into the text line with the transition; an equal string changes nothing.
    void setText(const appkit::AttributedString &string, appkit::Animation::Transition transition);

    // Our own placeholder artwork (a Qt resource of the application), 44 x 44 points at scale 2.
    static const appkit::Image &placeholderArtwork();

private:
    std::shared_ptr<LXPlayer> player() const;
    void readTrack(std::int64_t track);
    void showTrack(LXTrackDisplay display);
    void hide();
    // The text line, the slider and the times: faded in to show a track, out to hide it.
    void fadeTrackViews(double opacity);
    void closeImagePopover();
    void layoutBar(bool showing);
    QPoint imagePosition(bool showing) const;
    static std::vector<appkit::AttributedString> textLines(const LXTrackDisplay &display);

    QPointer<appkit::TextField> currentTime_;
    QPointer<appkit::TextField> remainingTime_;
    QPointer<LXPlaybackProgressSlider> playbackPosition_;
    QPointer<appkit::ImageView> imageView_;
    QPointer<appkit::TextField> textField_;
    // Where the image view stands: at the leading edge while a track shows, else centred.
    bool showing_ = false;
    std::shared_ptr<LXLibrary> library_;
    appkit::MainQueueTimer updateTimer_{updateTimerName};
    appkit::CycleTimer artTimer_{artTimerName};
    appkit::CycleTimer textTimer_{textTimerName};
    std::shared_ptr<appkit::Popover> imagePopover_;
    foundation::ObserverToken playbackStateObservation_;
    foundation::ObserverToken nowPlayingObservation_;
};

// Registers the class under its name, "LXPlayerStatusViewController". The application's main calls it.
void registerPlayerStatusViewController(appkit::InterfaceRegistry &registry);
