#include "tests/support/DesktopSession.h"
#include "tests/support/UITest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<test_support::DesktopSession> session;

} // namespace

const test_support::DesktopSession *test_support::desktopSession() {
    return session.get();
}

// The user-interface test main on a desktop session of its own (a private X server with a window manager)
// in place of Qt's offscreen platform: the session starts before Qt, which connects to it at once, and
// stops after Qt let go of it, also when a test failed.
int main(int argc, char **argv) {
    const int result = test_support::runUITests(argc, argv, [] {
        // Listing the tests (as the build does to register them) needs no server.
        if (::testing::GTEST_FLAG(list_tests))
            return;
        session = std::make_unique<test_support::DesktopSession>();
        if (session->display().empty()) {
            // The tests skip; nothing may reach a display of the developer's meanwhile.
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            return;
        }
        ::setenv("DISPLAY", session->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    });
    session.reset();
    return result;
}
