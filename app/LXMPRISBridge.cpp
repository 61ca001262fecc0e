/*
 * Answers the desktop media controls by finding the application's main window again on each call.
 * The path goes from the main window to its window controller, then to the content view
 * controller. From there, if that controller is a library client, it goes to its library and then
 * to the library's player controller and player. Commands act directly: raising orders the main
 * window to the front, quitting terminates the application, and shuffling goes through the content
 * controller's own action. Reads fall back to neutral values whenever a link in that path is
 * missing.
 */
#include "app/LXMPRISBridge.h"

#include "app/LXLibraryClient.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"

// Walks from the main window to its window controller, then to that controller's content. A main
// window without a window controller also gives null.
std::shared_ptr<appkit::ViewController> LXMainWindowContentViewController() {
    appkit::Window *window = appkit::Application::shared().mainWindow();
    if (window == nullptr)
        return nullptr;
    appkit::WindowController *windowController = window->windowController();
    return windowController != nullptr ? windowController->contentViewController() : nullptr;
}

// Content that is not a library client, or a client without a library, gives no player controller.
std::shared_ptr<LXPlayerController> LXMPRISBridge::mainPlayerController() {
    const std::shared_ptr<appkit::ViewController> content = LXMainWindowContentViewController();
    const auto *client = dynamic_cast<const LXLibraryClient *>(content.get());
    if (client == nullptr)
        return nullptr;
    const std::shared_ptr<LXLibrary> library = client->library();
    return library != nullptr ? library->playerController() : nullptr;
}

void LXMPRISBridge::mprisRaise() {
    if (appkit::Window *window = appkit::Application::shared().mainWindow())
        window->makeKeyAndOrderFront(nullptr);
}

void LXMPRISBridge::mprisQuit() {
    appkit::Application::shared().terminate(nullptr);
}

void LXMPRISBridge::mprisEnableShuffle() {
    // The content controller switches shuffling on as its own action does, so that its controls follow.
    if (const std::shared_ptr<appkit::ViewController> content = LXMainWindowContentViewController())
        content->tryToPerform("enableShuffle:", nullptr);
}

// Each of the three repeat modes maps to its MPRIS type. The value after the switch covers numbers
// outside those three.
mediaplayer::MPRepeatType LXMPRISBridge::mprisRepeatType() const {
    const std::shared_ptr<LXPlayerController> controller = mainPlayerController();
    if (controller == nullptr)
        return mediaplayer::MPRepeatType::off;
    switch (controller->repeatMode()) {
    case LXPlayerRepeatMode::off: return mediaplayer::MPRepeatType::off;
    case LXPlayerRepeatMode::one: return mediaplayer::MPRepeatType::one;
    case LXPlayerRepeatMode::all: return mediaplayer::MPRepeatType::all;
    }
    return mediaplayer::MPRepeatType::off;
}

bool LXMPRISBridge::mprisIsShuffling() const {
    const std::shared_ptr<LXPlayerController> controller = mainPlayerController();
    return controller != nullptr && controller->isShuffling();
}

// A player with no current time reports position 0.
double LXMPRISBridge::mprisPosition() const {
    const std::shared_ptr<LXPlayerController> controller = mainPlayerController();
    if (controller == nullptr || controller->player() == nullptr)
        return 0;
    return controller->player()->currentTime().value_or(0);
}

std::optional<double> LXMPRISBridge::mprisLength() const {
    const std::shared_ptr<LXPlayerController> controller = mainPlayerController();
    if (controller == nullptr || controller->player() == nullptr)
        return std::nullopt;
    return controller->player()->totalTime();
}

// Reports the player's digital volume, not the output device's volume.
double LXMPRISBridge::mprisVolume() const {
    const std::shared_ptr<LXPlayerController> controller = mainPlayerController();
    if (controller == nullptr || controller->player() == nullptr)
        return 0;
    return controller->player()->digitalVolume();
}

// The row ID is the track of the item the player reports as now playing; nothing playing gives
// none.
std::optional<std::int64_t> LXMPRISBridge::mprisTrackRowID() const {
    const std::shared_ptr<LXPlayerController> controller = mainPlayerController();
    if (controller == nullptr || controller->player() == nullptr)
        return std::nullopt;
    const std::optional<LXPlayableItem> item = controller->player()->nowPlaying();
    return item ? std::optional<std::int64_t>(item->track) : std::nullopt;
}
