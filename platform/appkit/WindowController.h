#pragma once

#include "platform/appkit/Responder.h"
#include "platform/appkit/WindowDelegate.h"

#include <QPointer>

#include <memory>
#include <string>

namespace appkit {

class ViewController;
class Window;

// A window controller (NSWindowController). Always made with std::make_shared; the application delegate
// (or whoever shows the window) holds it. It owns its window, which it loads on first use (loadWindow: from
// the interface registry under the window nib name, else a titled window) and deletes when it goes; it is
// its window's delegate and comes after the window in the responder chain. Main thread only.
class WindowController : public Responder,
                         public WindowDelegate,
                         public std::enable_shared_from_this<WindowController> {
public:
    explicit WindowController(std::string windowNibName = {});
    ~WindowController() override;

    const std::string &windowNibName() const { return windowNibName_; }

    Window *window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    virtual void loadWindow();
    virtual void windowDidLoad() {}
    // Takes the window (the controller owns it from then on).
    void setWindow(Window *window);

    std::shared_ptr<ViewController> contentViewController();
    void setContentViewController(std::shared_ptr<ViewController> controller);

    // Saved under the window's frame autosave name; applied to the window when set.
    const std::string &windowFrameAutosaveName() const { return windowFrameAutosaveName_; }
    void setWindowFrameAutosaveName(std::string name);

    // The "showWindow:" action: the window shown, in front, made key.
    void showWindow(Object *sender);
    void close();

    Responder *nextResponder() const override { return nullptr; }
    // The content view controller, when it answers the action.
    Object *supplementalTargetForAction(const Selector &action, Object *sender) override;

private:
    std::string windowNibName_;
    QPointer<Window> window_;
    bool loading_ = false;
    std::string windowFrameAutosaveName_;
};

} // namespace appkit
