#pragma once

// A desktop session of the test binary's own: a private X server (Xvfb) and, when it is installed, the
// openbox window manager on it, so that windows are framed, placed and activated as on a user's desktop.
// Started by the desktop test main (DesktopTestMain.cpp) before Qt connects to the server.

#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbServer.h"

#include <optional>
#include <string>

namespace test_support {

class DesktopSession {
public:
    static constexpr const char *missingWindowManagerMessage =
        "openbox not found (apt install openbox): this test needs a window manager";

    // Starts the server, then the window manager, and waits (up to thirty seconds) until the window manager
    // has announced itself on the root window.
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    const XvfbServer &server() const { return server_; }
    // The value for DISPLAY; empty when the server does not run.
    const std::string &display() const { return server_.display(); }
    // Whether a window manager manages the server's screen.
    bool hasWindowManager() const { return managed_; }

private:
    XvfbServer server_;
    std::optional<ChildProcess> windowManager_;
    bool managed_ = false;
};

// The session that the desktop test main started; null when it started none (while the tests are only
// listed).
const DesktopSession *desktopSession();

} // namespace test_support

// Skips (fails, when the tools are required) a test that needs a desktop session which could not be had.
#define REQUIRE_DESKTOP_SESSION(needsWindowManager)                                                                    \
    do {                                                                                                               \
        const test_support::DesktopSession *session_ = test_support::desktopSession();                                 \
        if (session_ == nullptr || !session_->server().found())                                                        \
            SKIP_OR_FAIL_WITHOUT(test_support::XvfbServer::missingMessage);                                            \
        ASSERT_FALSE(session_->display().empty()) << "Xvfb did not start";                                             \
        if ((needsWindowManager) && !session_->hasWindowManager())                                                     \
            SKIP_OR_FAIL_WITHOUT(test_support::DesktopSession::missingWindowManagerMessage);                           \
    } while (0)
