/*
 * Sets up one library window and answers for its toolbar, Touch Bar, Find menu item and window
 * events. windowDidLoad does the wiring in order: it installs the content controller with the
 * library, sizes the window, builds the toolbar, routes the player's errors to the main queue,
 * pushes the ReplayGain preferences and then observes the player's notifications and the
 * preferences. The toolbar and Touch Bar call back into this controller to make items by
 * identifier, and most of those items send their actions without a target, so the responder chain
 * finds their handlers. Closing the window stops the player.
 */
#include "app/LXLibraryWindowController.h"

#include "app/LXLibraryClient.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SearchToolbarItem.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The content size set at load, and the size that windowWillResize snaps to.
constexpr int preferredWidth = 960;
constexpr int preferredHeight = 720;

// The Touch Bar's identifier and those of its three items, made once and never released.
const std::string *touchBarNames() {
    // The accessors below index this array: 0 is the bar, 1 rewind, 2 play/pause, 3 fast forward;
    // since it is never freed, the references they return stay valid for the whole run. The static
    // local is initialized once, even if the first calls come at the same time.
    static const std::string *const names = [] {
        const std::string bar = foundation::Bundle::identifierWithSuffix("LibraryWindowController.TouchBar");
        return new std::string[4]{bar, bar + ".Rewind", bar + ".PlayPause", bar + ".FastForward"};
    }();
    return names;
}

// An item whose button sends its action up the responder chain, to the content controller's popovers.
std::shared_ptr<appkit::ToolbarItem> makeButtonItem(const std::string &identifier, std::string_view label,
                                                    std::string_view toolTip, const std::string &symbol,
                                                    appkit::Selector action) {
    auto item = std::make_shared<appkit::ToolbarItem>(identifier);
    item->setLabel(foundation::Bundle::localizedString(label));
    item->setToolTip(foundation::Bundle::localizedString(toolTip));
    const std::optional<appkit::Image> image = appkit::SymbolImages::systemSymbol(symbol);
    // A symbol that is not found leaves the button with an empty image rather than failing.
    item->setView(appkit::Button::withImage(image.value_or(appkit::Image()), nullptr, std::move(action)));
    return item;
}

} // namespace

const std::string &LXLibraryWindowController::touchBarIdentifier() {
    return touchBarNames()[0];
}

const std::string &LXLibraryWindowController::rewindItemIdentifier() {
    return touchBarNames()[1];
}

const std::string &LXLibraryWindowController::playPauseItemIdentifier() {
    return touchBarNames()[2];
}

const std::string &LXLibraryWindowController::fastForwardItemIdentifier() {
    return touchBarNames()[3];
}

LXLibraryWindowController::LXLibraryWindowController(std::shared_ptr<LXLibrary> library)
    : appkit::WindowController("LXLibraryWindow"), library_(std::move(library)) {
    // Find menu commands reach performFindPanelAction through this handler; validateMenuItem
    // decides which of them are enabled.
    setActionHandler("performFindPanelAction:", [this](appkit::Object *sender) { performFindPanelAction(sender); });
    // The arrow keys that nothing else took seek in the track playing.
    setActionHandler("moveLeft:", [this](appkit::Object *) {
        // A null target leaves the application to find a handler for seekBackward: along the
        // responder chain.
        appkit::Application::shared().sendAction("seekBackward:", nullptr, this);
    });
    setActionHandler("moveRight:", [this](appkit::Object *) {
        appkit::Application::shared().sendAction("seekForward:", nullptr, this);
    });
}

LXLibraryWindowController::~LXLibraryWindowController() = default;

void LXLibraryWindowController::windowDidLoad() {
    // The base class runs first, so the window is set up before the content, size and toolbar
    // below use it.
    appkit::WindowController::windowDidLoad();
    // Taken here, on the main thread, for the handlers that run on other threads and must not make a new
    // owner there.
    weakSelf_ = std::static_pointer_cast<LXLibraryWindowController>(shared_from_this());

    std::shared_ptr<appkit::ViewController> content =
        appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>("LXLibraryViewController");
    // When the registry has no such class, a plain view controller keeps the window usable without
    // library content.
    if (!content)
        content = std::make_shared<appkit::ViewController>();
    // Only a content controller that is a library client receives the library; the plain fallback
    // does not.
    if (auto *client = dynamic_cast<LXLibraryClient *>(content.get()))
        client->setLibrary(library_);
    setContentViewController(std::move(content));
    // The size the window snaps to; a frame saved under the window's name replaces it when the name is set.
    // Unplaced, a first window goes where the window manager puts it, its title bar on the screen.
    if (appkit::Window *window = this->window())
        window->setContentSize(QSize(preferredWidth, preferredHeight));

    // makeToolbar returns early when there is no window, so such a load ends without a toolbar.
    makeToolbar();

    // The player calls its handler on the engine's threads, where neither the player may be stopped from
    // inside its own callbacks nor the window be touched: both wait for the main queue. An item after the one
    // playing that cannot be played leaves that one to play to its end, where the player stops by itself.
    const std::shared_ptr<LXPlayer> &player = library_->playerController()->player();
    // Capturing the weak pointer rather than this keeps a queued error from using a destroyed
    // controller: once it is gone, lock returns null and the error is dropped.
    player->setOnError([weak = weakSelf_](const std::exception_ptr &error, LXPlayer::ErrorScope scope) {
        dispatch::DispatchQueue::main()->async([weak, error, scope] {
            const std::shared_ptr<LXLibraryWindowController> self = weak.lock();
            if (!self)
                return;
            // Errors of any other scope are only presented, without stopping the player.
            if (scope == LXPlayer::ErrorScope::playback)
                self->library_->playerController()->player()->stop();
            self->presentError(foundation::errorFromException(error), self->window());
        });
    });

    // The current ReplayGain values reach the player before the preferences are observed for
    // changes at the end of this method.
    pushReplayGainPreferences();

    // The observers match notifications posted for this object only, so notifications from other
    // windows' players do not reach this controller.
    const void *object = static_cast<const LXPlayer *>(player.get());
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    using Handler = void (LXLibraryWindowController::*)(const foundation::Notification &);
    // Each notification name is paired with the member function that handles it; each lambda calls
    // that function on this.
    const std::pair<const std::string &, Handler> handlers[] = {
        {LXPlayerPlaybackStateChanged(), &LXLibraryWindowController::playbackStateChanged},
        {LXPlayerNowPlayingChanged(), &LXLibraryWindowController::nowPlayingDidChange},
        {LXPlayerAudioProcessingOverload(), &LXLibraryWindowController::audioProcessingOverload},
    };
    for (const auto &[name, handler] : handlers) {
        playerObservations_.push_back(
            center.addObserver(name, object, [this, handler](const foundation::Notification &notification) {
                (this->*handler)(notification);
            }));
    }

    observeReplayGainPreferences();
}

void LXLibraryWindowController::makeToolbar() {
    appkit::Window *target = window();
    if (target == nullptr)
        return;
    // The toolbar asks this controller for its items through the delegate methods below; the
    // user's changes to its layout are saved automatically.
    auto toolbar = std::make_shared<appkit::Toolbar>(toolbarIdentifier);
    toolbar->setDelegate(this);
    toolbar->setAllowsUserCustomization(true);
    toolbar->setAutosavesConfiguration(true);
    toolbar->setDisplayMode(appkit::Toolbar::DisplayMode::defaultMode);
    target->setToolbar(toolbar);
    // Validating right after the toolbar is installed sets each visible item's enabled state at
    // once.
    toolbar->validateVisibleItems();
}

std::shared_ptr<appkit::ToolbarItem>
LXLibraryWindowController::makeLibraryClientItem(const std::string &className) const {
    std::shared_ptr<appkit::ToolbarItem> item =
        appkit::InterfaceRegistry::shared().instantiate<appkit::ToolbarItem>(className);
    // Items that are library clients get the window's library; others are returned unchanged, and
    // a null item stays null.
    if (auto *client = dynamic_cast<LXLibraryClient *>(item.get()))
        client->setLibrary(library_);
    return item;
}

std::shared_ptr<appkit::ToolbarItem> LXLibraryWindowController::itemForItemIdentifier(appkit::Toolbar &,
                                                                                      const std::string &identifier,
                                                                                      bool willBeInserted) {
    // Custom item classes come from the registry and receive the library; output, equalizer and
    // volume are plain image buttons made by makeButtonItem.
    if (identifier == playbackControlsItemIdentifier)
        return makeLibraryClientItem("LXPlaybackControlsToolbarItem");
    if (identifier == trackSequencingControlsItemIdentifier)
        return makeLibraryClientItem("LXTrackSequencingControlsToolbarItem");
    if (identifier == nowPlayingItemIdentifier)
        return makeLibraryClientItem("LXNowPlayingToolbarItem");
    if (identifier == libraryViewModeItemIdentifier)
        return makeLibraryClientItem("LXLibraryViewModeToolbarItem");
    if (identifier == outputSettingsItemIdentifier)
        return makeButtonItem(identifier, "Output", "Output Device Settings", "headphones", "displayPlayerSettings:");
    if (identifier == equalizerControlsItemIdentifier)
        return makeButtonItem(identifier, "Equalizer", "Equalizer Settings", "slider.vertical.3",
                              "displayEqualizerControls:");
    if (identifier == volumeControlsItemIdentifier)
        return makeButtonItem(identifier, "Volume", "Volume Controls", "speaker.wave.2.fill", "displayVolumeControls:");
    if (identifier == searchLibraryItemIdentifier) {
        std::shared_ptr<appkit::ToolbarItem> item = makeLibraryClientItem("LXSearchToolbarItem");
        // The field is kept only for an item that will be inserted into the toolbar, not for one
        // made without insertion; searchField_ is a QPointer and turns null when the field is
        // destroyed.
        if (willBeInserted) {
            if (auto *search = dynamic_cast<appkit::SearchToolbarItem *>(item.get()))
                searchField_ = search->searchField();
        }
        return item;
    }
    // Any other identifier yields no item.
    return nullptr;
}

std::vector<std::string> LXLibraryWindowController::allowedItemIdentifiers(appkit::Toolbar &) {
    // The two kinds of space and the eight items listed here are all that the user can place when
    // customizing.
    return {appkit::ToolbarItem::spaceIdentifier,
            appkit::ToolbarItem::flexibleSpaceIdentifier,
            playbackControlsItemIdentifier,
            trackSequencingControlsItemIdentifier,
            nowPlayingItemIdentifier,
            libraryViewModeItemIdentifier,
            outputSettingsItemIdentifier,
            equalizerControlsItemIdentifier,
            volumeControlsItemIdentifier,
            searchLibraryItemIdentifier};
}

std::vector<std::string> LXLibraryWindowController::defaultItemIdentifiers(appkit::Toolbar &) {
    // Default order: playback and sequencing controls and now playing, a space, the view mode, a
    // flexible space that pushes the settings buttons to the right, then a space and the search
    // field.
    return {playbackControlsItemIdentifier, trackSequencingControlsItemIdentifier,
            nowPlayingItemIdentifier,       appkit::ToolbarItem::spaceIdentifier,
            libraryViewModeItemIdentifier,  appkit::ToolbarItem::flexibleSpaceIdentifier,
            outputSettingsItemIdentifier,   equalizerControlsItemIdentifier,
            volumeControlsItemIdentifier,   appkit::ToolbarItem::spaceIdentifier,
            searchLibraryItemIdentifier};
}

std::vector<std::string> LXLibraryWindowController::selectableItemIdentifiers(appkit::Toolbar &) {
    // No item is selectable, so none shows a selected state.
    return {};
}

std::shared_ptr<appkit::TouchBar> LXLibraryWindowController::makeTouchBar() {
    auto touchBar = std::make_shared<appkit::TouchBar>();
    touchBar->setDelegate(this);
    touchBar->setCustomizationIdentifier(touchBarIdentifier());
    // Rewind, play/pause and fast forward appear in that order unless the user customizes the bar.
    touchBar->setDefaultItemIdentifiers(
        {rewindItemIdentifier(), playPauseItemIdentifier(), fastForwardItemIdentifier()});
    return touchBar;
}

std::shared_ptr<appkit::TouchBarItem> LXLibraryWindowController::makeItemForIdentifier(appkit::TouchBar &,
                                                                                       const std::string &identifier) {
    // The identifier member is a reference, which holds because the strings from touchBarNames are
    // never freed.
    struct Button {
        const std::string &identifier;
        const char *label;
        const char *image;
        const char *action;
    };
    // The rewind and fast forward buttons send playPreviousTrack: and playNextTrack:, not seek
    // actions.
    const Button buttons[] = {
        {rewindItemIdentifier(), "Rewind", appkit::ImageName::touchBarRewindTemplate, "playPreviousTrack:"},
        {playPauseItemIdentifier(), "Play", appkit::ImageName::touchBarPlayTemplate, "playPause:"},
        {fastForwardItemIdentifier(), "Fast Forward", appkit::ImageName::touchBarFastForwardTemplate, "playNextTrack:"},
    };
    for (const Button &button : buttons) {
        if (identifier != button.identifier)
            continue;
        auto item = std::make_shared<appkit::ButtonTouchBarItem>(identifier);
        item->setCustomizationLabel(foundation::Bundle::localizedString(button.label));
        // An image name that is not found leaves the button with an empty image.
        item->setImage(appkit::Image::named(button.image).value_or(appkit::Image()));
        item->setAction(button.action);
        return item;
    }
    // An identifier that matches none of the three yields no item.
    return nullptr;
}

void LXLibraryWindowController::performFindPanelAction(appkit::Object *sender) {
    const auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    // Only tag 1, the one validateMenuItem enables, does anything here; a sender that is not a
    // menu item is ignored too.
    if (item == nullptr || item->tag() != 1)
        return;
    appkit::Window *target = window();
    const std::shared_ptr<appkit::Toolbar> toolbar = target != nullptr ? target->toolbar() : nullptr;
    if (!toolbar)
        return;
    // The search item is looked up among the items now in the toolbar; if the user removed it, the
    // command does nothing.
    for (const std::shared_ptr<appkit::ToolbarItem> &candidate : toolbar->items()) {
        if (candidate->itemIdentifier() == searchLibraryItemIdentifier) {
            if (auto *search = dynamic_cast<appkit::SearchToolbarItem *>(candidate.get()))
                search->beginSearchInteraction();
            return;
        }
    }
}

bool LXLibraryWindowController::validateMenuItem(appkit::MenuItem &item) {
    if (item.action() == "performFindPanelAction:")
        return item.tag() == 1;
    return respondsToSelector(item.action());
}

void LXLibraryWindowController::windowWillClose(appkit::Window &) {
    library_->playerController()->player()->stop();
}

QSize LXLibraryWindowController::windowWillResize(appkit::Window &, QSize proposedSize) {
    constexpr int snap = 20;
    // Example: a proposed 975 × 700 gives |960 − 975| = 15 < 20, so the width becomes 960, while
    // |720 − 700| = 20 is not below 20, so the height stays 700: the result is 960 × 700.
    const int width = std::abs(preferredWidth - proposedSize.width()) < snap ? preferredWidth : proposedSize.width();
    const int height =
        std::abs(preferredHeight - proposedSize.height()) < snap ? preferredHeight : proposedSize.height();
    return {width, height};
}
