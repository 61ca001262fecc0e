/*
 * Owns one Window that it loads on first request: window() asks the interface registry for a
 * builder under windowNibName_, falls back to a plain Window, applies any stored autosave name and
 * then calls windowDidLoad. setWindow links the window back to the controller and makes the
 * controller its delegate unless it already has one. For action routing the controller offers the
 * window's content view controller as a further target, and on destruction it unlinks the window
 * and hands it to deleteLater.
 */
#include "platform/appkit/WindowController.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"

namespace appkit {

WindowController::WindowController(std::string windowNibName) : windowNibName_(std::move(windowNibName)) {
    setActionHandler("showWindow:", [this](Object *sender) { showWindow(sender); });
}

WindowController::~WindowController() {
    // The window gets no controller or delegate back while it waits for deletion.
    if (window_ != nullptr) {
        window_->setWindowController(nullptr);
        window_->setDelegate(nullptr);
        // The name is free for the next window at once, not when the window is deleted later.
        window_->setFrameAutosaveName({});
        window_->hide();
        // Possibly from inside one of the window's own event handlers (its close): deleted once it returns.
        window_->deleteLater();
    }
}

Window *WindowController::window() {
    // loading_ makes a window() call made during loading answer null rather than load again.
    if (window_ == nullptr && !loading_) {
        loading_ = true;
        loadWindow();
        if (window_ == nullptr)
            setWindow(new Window);
        loading_ = false;
        // Applied after loading, so a saved frame replaces the geometry the builder gave.
        if (!windowFrameAutosaveName_.empty())
            window_->setFrameAutosaveName(windowFrameAutosaveName_);
        windowDidLoad();
    }
    return window_;
}

void WindowController::loadWindow() {
    if (const InterfaceRegistry::WindowBuilder *builder = InterfaceRegistry::shared().windowBuilder(windowNibName_))
        setWindow((*builder)(*this));
}

void WindowController::setWindow(Window *window) {
    if (window == window_)
        return;
    // The replaced window is unlinked and deleted later.
    if (window_ != nullptr) {
        window_->setWindowController(nullptr);
        window_->deleteLater();
    }
    window_ = window;
    if (window_ != nullptr) {
        window_->setWindowController(this);
        // A delegate set by the builder is kept.
        if (window_->delegate() == nullptr)
            window_->setDelegate(this);
    }
}

Object *WindowController::supplementalTargetForAction(const Selector &action, Object *) {
    // Checks only an already loaded window and never loads one for routing.
    if (!isWindowLoaded())
        return nullptr;
    const std::shared_ptr<ViewController> content = window_->contentViewController();
    return content != nullptr && content->respondsToSelector(action) ? content.get() : nullptr;
}

std::shared_ptr<ViewController> WindowController::contentViewController() {
    // Loads the window if it is not loaded yet.
    return window() != nullptr ? window_->contentViewController() : nullptr;
}

void WindowController::setContentViewController(std::shared_ptr<ViewController> controller) {
    if (Window *target = window())
        target->setContentViewController(std::move(controller));
}

void WindowController::setWindowFrameAutosaveName(std::string name) {
    // Kept for a window not loaded yet, which gets it in window().
    windowFrameAutosaveName_ = std::move(name);
    if (window_ != nullptr)
        window_->setFrameAutosaveName(windowFrameAutosaveName_);
}

void WindowController::showWindow(Object *) {
    if (Window *target = window())
        target->makeKeyAndOrderFront(this);
}

void WindowController::close() {
    // Never loads a window; closes with Window::close, which skips the delegate's
    // windowShouldClose.
    if (window_ != nullptr)
        window_->close();
}

} // namespace appkit
