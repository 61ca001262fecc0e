#include "tests/support/DesktopSession.h"

#include "tests/support/CommandOutput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace test_support {

namespace {

// Whether a window manager has set the EWMH check property on the root window, which it does once it
// manages the screen.
bool windowManagerRuns(Display *display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data);
    if (data != nullptr)
        XFree(data);
    return status == Success && type == XA_WINDOW && items == 1;
}

} // namespace

DesktopSession::DesktopSession() {
    if (server_.display().empty() || !ToolAvailable("openbox"))
        return;
    // --sm-disable: no session manager to talk to. The isolated XDG_CONFIG_HOME leaves openbox its system-wide
    // configuration, as on a fresh account.
    windowManager_.emplace("/usr/bin/env", std::vector<std::string>{"openbox", "--sm-disable"},
                           std::map<std::string, std::string>{{"DISPLAY", server_.display()}});
    if (!windowManager_->started())
        return;
    Display *display = XOpenDisplay(server_.display().c_str());
    if (display == nullptr)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(managed_ = windowManagerRuns(display)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XCloseDisplay(display);
}

// The window manager goes first, by SIGTERM so that it lets go of the screen; then the server.
DesktopSession::~DesktopSession() {
    if (!windowManager_)
        return;
    windowManager_->signal(SIGTERM);
    windowManager_->waitForExit(std::chrono::seconds(10));
    windowManager_.reset();
}

} // namespace test_support
