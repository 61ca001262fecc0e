#pragma once

#include <QSize>

namespace appkit {

class Window;

// Told of a window's life (NSWindowDelegate); a window controller is its window's delegate unless another
// object is set. Held weakly.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // Asked when the user (not the code) closes the window; false keeps it open.
    virtual bool windowShouldClose(Window &window) {
        (void)window;
        return true;
    }
    virtual void windowWillClose(Window &window) { (void)window; }
    // Asked for every size change that the window's own frame calls did not make (a user's resize): the
    // size to use instead of the proposed one.
    virtual QSize windowWillResize(Window &window, QSize proposedSize) {
        (void)window;
        return proposedSize;
    }
    virtual void windowDidBecomeMain(Window &window) { (void)window; }
    virtual void windowDidResignMain(Window &window) { (void)window; }
    virtual void windowDidBecomeKey(Window &window) { (void)window; }
    virtual void windowDidResignKey(Window &window) { (void)window; }
};

} // namespace appkit
