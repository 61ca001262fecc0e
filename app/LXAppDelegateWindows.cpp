/*
 * Keeps the list of open library windows and their saved state. Each window gets a name that no
 * open window uses: either the one given, or the lowest free generated one. That name serves as
 * the window's identifier and frame autosave name, and "<name>-state" is the defaults key of its
 * archived state. A new window decodes that state, then watches for its own close. Closing
 * archives the state, drops the controller and its observation, and leaves a sole remaining window
 * with its close button disabled.
 */
#include "app/LXAppDelegate.h"

#include "app/LXLibraryWindowController.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/NSCoding.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <exception>
#include <string>

namespace {

constexpr std::string_view generatedNamePrefix = "lyrafon-library-window-";

foundation::UserDefaults &defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

std::string stateKey(const std::string &name) {
    return name + "-state";
}

} // namespace

bool LXAppDelegate::isWindowNameOpen(const std::string &name) const {
    return std::ranges::any_of(windowControllers_,
                               [&](const auto &controller) { return controller->windowFrameAutosaveName() == name; });
}

std::shared_ptr<LXLibraryWindowController> LXAppDelegate::makeLibraryWindowController(std::optional<std::string> name) {
    if (!name) {
        // The lowest number no open window uses.
        unsigned number = 0;
        // Tries 0, 1, 2 and so on. For example, with windows 0 and 2 open, the new name ends in 1.
        while (isWindowNameOpen(std::string(generatedNamePrefix) + std::to_string(number)))
            ++number;
        name = std::string(generatedNamePrefix) + std::to_string(number);
    }

    // A library that throws on creation is shown as an error, and nothing is registered.
    std::shared_ptr<LXLibrary> library;
    try {
        library = LXLibrary::create(environment_.collection);
    } catch (...) {
        appkit::Application::shared().presentError(foundation::errorFromException(std::current_exception()));
        return nullptr;
    }

    auto controller = std::make_shared<LXLibraryWindowController>(std::move(library));
    appkit::Window *window = controller->window();
    // The identifier is what restoreWindowWithIdentifier matches against.
    if (window != nullptr)
        window->setIdentifier(*name);
    controller->setWindowFrameAutosaveName(*name);

    if (window != nullptr) {
        // State that exists is applied before the window is registered or shown.
        if (std::optional<foundation::Data> state = defaults().dataForKey(stateKey(*name))) {
            // State that cannot be read is ignored: the window opens as new.
            try {
                const foundation::NSKeyedUnarchiver coder(*state);
                controller->windowDidDecodeRestorableState(*window, coder);
            } catch (const foundation::NSInvalidUnarchiveOperationException &) {
            }
        }
        std::weak_ptr<LXAppDelegate> weak = weak_from_this();
        // Keyed by the controller's address, so windowWillClose can erase it. The weak capture
        // keeps the observation from holding the delegate alive.
        windowObservations_[controller.get()] = foundation::NotificationCenter::defaultCenter().addObserver(
            appkit::Window::willCloseNotification(), window, [weak](const foundation::Notification &notification) {
                if (std::shared_ptr<LXAppDelegate> self = weak.lock())
                    self->windowWillClose(notification);
            });
    }

    // The last window cannot be closed by its close button.
    if (windowControllers_.empty()) {
        // A first window has its close button disabled. Adding any later window re-enables the
        // buttons of those already open; the new one is left untouched.
        if (window != nullptr)
            window->setCloseButtonEnabled(false);
    } else {
        for (const auto &open : windowControllers_) {
            if (appkit::Window *openWindow = open->window())
                openWindow->setCloseButtonEnabled(true);
        }
    }
    windowControllers_.push_back(controller);
    return controller;
}

// Writes the encoded state under "<name>-state", replacing what was there. A controller without a
// window writes nothing.
void LXAppDelegate::archiveWindowState(LXLibraryWindowController &controller) {
    appkit::Window *window = controller.window();
    if (window == nullptr)
        return;
    foundation::NSKeyedArchiver coder;
    controller.windowWillEncodeRestorableState(*window, coder);
    defaults().setObject(foundation::Value(coder.encodedData()), stateKey(controller.windowFrameAutosaveName()));
}

// Finds the controller by comparing its loaded window's address with the notification's object; an
// unknown window is ignored. Once a single window is left, its close button is disabled again.
void LXAppDelegate::windowWillClose(const foundation::Notification &notification) {
    const auto found = std::ranges::find_if(windowControllers_, [&](const auto &controller) {
        return controller->isWindowLoaded() && static_cast<const void *>(controller->window()) == notification.object;
    });
    if (found == windowControllers_.end())
        return;
    std::shared_ptr<LXLibraryWindowController> controller = *found;
    archiveWindowState(*controller);
    windowControllers_.erase(found);
    windowObservations_.erase(controller.get());
    if (windowControllers_.size() == 1) {
        if (appkit::Window *window = windowControllers_.front()->window())
            window->setCloseButtonEnabled(false);
    }
    // The window is still closing: its controller, its delegate, hears of it after this notification.
    dispatch::DispatchQueue::main()->async([controller] {});
}

// An open, loaded window with that identifier is returned. Otherwise a window is made under the
// identifier as its name, and a failed make gives null. The error argument is always null, and
// without an LXAppDelegate the result is null too.
void LXAppDelegate::restoreWindowWithIdentifier(
    const std::string &identifier, const std::function<void(appkit::Window *, foundation::NSErrorPtr)> &completion) {
    LXAppDelegate *delegate = shared();
    if (delegate == nullptr) {
        completion(nullptr, nullptr);
        return;
    }
    for (const auto &controller : delegate->windowControllers_) {
        if (controller->isWindowLoaded() && controller->window()->identifier() == identifier) {
            completion(controller->window(), nullptr);
            return;
        }
    }
    std::shared_ptr<LXLibraryWindowController> controller = delegate->makeLibraryWindowController(identifier);
    completion(controller != nullptr ? controller->window() : nullptr, nullptr);
}
