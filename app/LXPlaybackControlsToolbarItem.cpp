/*
 * Builds the toolbar item with previous, play/pause and next buttons and keeps them in step with
 * the library's player. Previous and next send their actions with no target. The play button goes
 * to playButtonAction, which sends stop: with Option held and playPause: otherwise up the
 * responder chain. setLibrary, honoured once, observes the player's playback-state changes and
 * watches modifier keys: state changes reach updatePlayButton on the main queue, and modifier
 * changes swap the play button's image and tooltip. validate() sets which buttons are enabled and
 * the play button's on/off state from the player.
 */
#include "app/LXPlaybackControlsToolbarItem.h"

#include "app/LXNowPlayingToolbarItem.h"
#include "app/LXPlayableCommands.h"
#include "app/LXRepeatingButton.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

#include <QHBoxLayout>
#include <QWidget>

#include <utility>

namespace {

appkit::Image symbol(const char *name) {
    // Every name used here is one of ours; a missing one is a fault of the build, shown as an empty image.
    std::optional<appkit::Image> image = appkit::SymbolImages::systemSymbol(name);
    if (!image)
        oslog::Logger::defaultLog().fault("Missing system symbol %{public}@", std::string(name));
    return image.value_or(appkit::Image());
}

// An image name and a tooltip key for the play button; the key goes through localizedString when
// it is applied.
struct PlayButtonLook {
    const char *image;
    const char *toolTip;
};

} // namespace

LXPlaybackControlsToolbarItem::LXPlaybackControlsToolbarItem() : appkit::ToolbarItem(identifier) {
    setLabel(foundation::Bundle::localizedString("Playback"));
    setNavigational(true);
    // The play button targets this item itself, so its action is registered here instead of being
    // found up the responder chain.
    setActionHandler("playButtonAction:", [this](appkit::Object *sender) { playButtonAction(sender); });

    auto *stack = new QWidget;
    auto *layout = new QHBoxLayout(stack);
    layout->setSpacing(4);
    layout->setContentsMargins(4, 0, 4, 0);

    previousButton_ = LXRepeatingButton::withImage(symbol("backward.fill"), nullptr, "playPreviousTrack:");
    // Two targetless actions: playPreviousTrack: as the main one and seekBackward: as the
    // repeating one; the next button mirrors this going forward.
    previousButton_->setRepeatingAction("seekBackward:");
    previousButton_->setToolTip(QString::fromStdString(foundation::Bundle::localizedString("Previous Track")));
    previousButton_->setControlSize(appkit::Control::Size::regular);

    playButton_ = appkit::Button::withImage(symbol("play.fill"), this, "playButtonAction:");
    // Push-on/push-off gives the button an on/off state, which validate and updatePlayButton set
    // to match the player.
    playButton_->setButtonType(appkit::Button::Type::pushOnPushOff);
    playButton_->setToolTip(QString::fromStdString(foundation::Bundle::localizedString("Play")));
    playButton_->setControlSize(appkit::Control::Size::large);
    playButton_->setMinimumWidth(36);

    nextButton_ = LXRepeatingButton::withImage(symbol("forward.fill"), nullptr, "playNextTrack:");
    nextButton_->setRepeatingAction("seekForward:");
    nextButton_->setToolTip(QString::fromStdString(foundation::Bundle::localizedString("Next Track")));
    nextButton_->setControlSize(appkit::Control::Size::regular);

    for (QWidget *button : {static_cast<QWidget *>(previousButton_), static_cast<QWidget *>(playButton_),
                            static_cast<QWidget *>(nextButton_)})
        layout->addWidget(button, 0, Qt::AlignVCenter);
    setView(stack);
}

LXPlaybackControlsToolbarItem::~LXPlaybackControlsToolbarItem() {
    // First: once it returns no observer block runs on the player's queue.
    playbackStateObservation_.reset();
}

void LXPlaybackControlsToolbarItem::setLibrary(std::shared_ptr<LXLibrary> library) {
    // Only the first non-null library is taken; a later call or a null library leaves the
    // observers as they are.
    if (library_ != nullptr || library == nullptr)
        return;
    library_ = std::move(library);
    // weakSelf_ is assigned before the observer is added, so every main-queue block copies it
    // already set.
    weakSelf_ = this;
    const std::shared_ptr<LXPlayer> &player = library_->playerController()->player();
    // The block runs on the player's event queue; only the main queue touches the button, and only while the
    // item still exists.
    playbackStateObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerPlaybackStateChanged(), static_cast<const LXPlayer *>(player.get()),
        [this](const foundation::Notification &notification) { playbackStateChangedWithNotification(notification); });
    // Every flags-changed event the application handles calls modifierFlagsChanged, which switches
    // the play button between its stop look and its normal look.
    eventMonitor_ = appkit::Application::shared().addLocalMonitorForEvents(
        appkit::eventMask(appkit::EventType::flagsChanged),
        [this](const appkit::Event &event) { modifierFlagsChanged(event); });
}

LXPlayer *LXPlaybackControlsToolbarItem::player() const {
    // This is null until setLibrary takes a library; validate treats null as stopped, and the
    // modifier handler returns.
    return library_ != nullptr ? library_->playerController()->player().get() : nullptr;
}

void LXPlaybackControlsToolbarItem::validate() {
    const LXPlayer *player = this->player();
    const bool stopped = player == nullptr || player->isStopped();
    // Playing or paused enables Play outright. When stopped, Play is enabled only if the target
    // for playDefault: is an LXPlayableCommands that can play its default. With no library, every
    // button is disabled.
    bool playEnabled = !stopped;
    if (stopped && player != nullptr) {
        const auto *playable = dynamic_cast<const LXPlayableCommands *>(
            appkit::Application::shared().targetForAction("playDefault:", nullptr, this));
        playEnabled = playable != nullptr && playable->canPlayDefault();
    }
    if (playButton_ != nullptr) {
        playButton_->setEnabled(playEnabled);
        // A click turns the button over before its action runs, and a play that fails at once leaves the player
        // stopped without announcing any change: the button's state follows the player here as well.
        if (player != nullptr)
            playButton_->setState(stopped ? appkit::ControlStateValue::off : appkit::ControlStateValue::on);
    }
    if (previousButton_ != nullptr)
        previousButton_->setEnabled(!stopped);
    if (nextButton_ != nullptr)
        nextButton_->setEnabled(!stopped);
}

void LXPlaybackControlsToolbarItem::playButtonAction(appkit::Object *) {
    appkit::Application &application = appkit::Application::shared();
    // Qt keeps the modifiers of the input event being handled, the click that sent this.
    const bool option = (application.currentModifierFlags() & appkit::EventModifier::option) != 0;
    application.sendAction(option ? "stop:" : "playPause:", nullptr, playButton_.data());
}

void LXPlaybackControlsToolbarItem::playbackStateChangedWithNotification(const foundation::Notification &notification) {
    const foundation::Value *value = nullptr;
    if (notification.userInfo) {
        const auto found = notification.userInfo->find(LXPlaybackStateKey());
        if (found != notification.userInfo->end())
            value = &found->second;
    }
    // A missing userInfo, a missing key, or a value with no integer all count as missing and are
    // logged as a fault.
    const std::optional<std::int64_t> state = value != nullptr ? value->asInt64() : std::nullopt;
    if (!state) {
        oslog::Logger::defaultLog().fault("Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification");
        return;
    }
    // Only the integer state crosses to the main queue, and the block checks its copy of weakSelf_
    // before touching the item.
    dispatch::DispatchQueue::main()->async([weak = weakSelf_, state = *state] {
        if (LXPlaybackControlsToolbarItem *self = weak.get())
            self->updatePlayButton(static_cast<KMRAudioPlayerPlaybackState>(state));
    });
}

void LXPlaybackControlsToolbarItem::updatePlayButton(KMRAudioPlayerPlaybackState state) {
    PlayButtonLook look{};
    appkit::ControlStateValue buttonState = appkit::ControlStateValue::off;
    // Playing shows pause with the button on; paused shows play as Resume and stays on; stopped
    // shows Play with the button off. Any other value is logged, with the player's current state
    // when there is a player, and changes nothing.
    switch (state) {
    case KMRAudioPlayerPlaybackState::playing:
        look = {"pause.fill", "Pause"};
        buttonState = appkit::ControlStateValue::on;
        break;
    case KMRAudioPlayerPlaybackState::paused:
        look = {"play.fill", "Resume"};
        buttonState = appkit::ControlStateValue::on;
        break;
    case KMRAudioPlayerPlaybackState::stopped: look = {"play.fill", "Play"}; break;
    default: {
        const LXPlayer *player = this->player();
        oslog::Logger::defaultLog().error("Unknown AudioPlayer.playbackState: %d",
                                          player != nullptr ? static_cast<int>(player->playbackState())
                                                            : static_cast<int>(state));
        return;
    }
    }
    // The state is checked before the button, so an unknown state is logged even after the button
    // is gone.
    if (playButton_ == nullptr)
        return;
    playButton_->setImage(symbol(look.image));
    playButton_->setToolTip(QString::fromStdString(foundation::Bundle::localizedString(look.toolTip)));
    // Setting the state makes the button follow the player rather than only the last click.
    playButton_->setState(buttonState);
}

void LXPlaybackControlsToolbarItem::modifierFlagsChanged(const appkit::Event &event) {
    const LXPlayer *player = this->player();
    if (player == nullptr || playButton_ == nullptr)
        return;
    // The event's own flags are used here, not the application's current ones as in
    // playButtonAction.
    const bool option = (event.modifierFlags() & appkit::EventModifier::option) != 0;
    PlayButtonLook look{};
    const KMRAudioPlayerPlaybackState state = player->playbackState();
    // Option turns Pause and Resume into Stop, while stopped shows Play either way. Unlike
    // updatePlayButton, this leaves the button's on/off state alone.
    switch (state) {
    case KMRAudioPlayerPlaybackState::playing:
        look = option ? PlayButtonLook{"stop.fill", "Stop"} : PlayButtonLook{"pause.fill", "Pause"};
        break;
    case KMRAudioPlayerPlaybackState::paused:
        look = option ? PlayButtonLook{"stop.fill", "Stop"} : PlayButtonLook{"play.fill", "Resume"};
        break;
    case KMRAudioPlayerPlaybackState::stopped: look = {"play.fill", "Play"}; break;
    default:
        oslog::Logger::defaultLog().error("Unknown AudioPlayer.playbackState: %d", static_cast<int>(state));
        return;
    }
    playButton_->setImage(symbol(look.image));
    playButton_->setToolTip(QString::fromStdString(foundation::Bundle::localizedString(look.toolTip)));
}

void registerPlaybackControlsToolbarItems(appkit::InterfaceRegistry &registry) {
    // Both toolbar items are registered under their class names, and each factory makes a new
    // shared item.
    registry.registerClass("LXPlaybackControlsToolbarItem",
                           [] { return std::make_shared<LXPlaybackControlsToolbarItem>(); });
    registry.registerClass("LXNowPlayingToolbarItem", [] { return std::make_shared<LXNowPlayingToolbarItem>(); });
}
