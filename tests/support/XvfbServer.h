#pragma once

// A private X server (Xvfb) for one test binary, on a display number the server picks among the free ones
// (-displayfd), so that two test binaries never share one and a developer's own display is never touched.

#include "tests/support/ChildProcess.h"
#include "tests/support/CommandOutput.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class XvfbServer {
public:
    static constexpr const char *missingMessage = "Xvfb not found (apt install xvfb): this test needs an X server";

    // Starts Xvfb from PATH with one 1280x800 screen and waits (up to thirty seconds) until it accepts
    // clients; display() is empty when it could not be started.
    XvfbServer() {
        if (!test_support::ToolAvailable("Xvfb"))
            return;
        found_ = true;
        // The server writes its display number to standard output once it accepts clients. -br: a black root
        // window, where X would draw a pattern that no blank window has. -terminate: should the test die
        // without stopping it, its connection closes and the server ends with it. -r: no auto-repeat, since a
        // loaded machine can keep the application busy between a typed key's press and release for longer
        // than the repeat delay, and the server would then type the key again.
        server_.emplace("/usr/bin/env",
                        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-br", "-r",
                                                 "-nolisten", "tcp", "-terminate"});
        if (const std::optional<std::string> number = server_->readLine(std::chrono::seconds(30));
            number && !number->empty())
            display_ = ":" + *number;
    }
    // Stopped by SIGTERM, so that it removes its socket and lock file.
    ~XvfbServer() {
        if (!server_)
            return;
        server_->signal(SIGTERM);
        server_->waitForExit();
    }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Whether Xvfb is installed (it may still have failed to start).
    bool found() const { return found_; }
    // The value for DISPLAY, such as ":3"; empty when the server does not run.
    const std::string &display() const { return display_; }

private:
    bool found_ = false;
    std::optional<test_support::ChildProcess> server_;
    std::string display_;
};

} // namespace test_support
