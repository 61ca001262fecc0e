#include "tests/app/smoke/XvfbServer.h"
#include "tests/support/UITest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<smoke_test::XvfbServer> xvfb;

} // namespace

const smoke_test::XvfbServer *smoke_test::server() {
    return xvfb.get();
}

// The user-interface test main on a private X server in place of Qt's offscreen platform: the server starts
// before Qt, which connects to it at once, and stops after Qt let go of it, also when a test failed.
int main(int argc, char **argv) {
    const int result = test_support::runUITests(argc, argv, [] {
        // Listing the tests (as the build does to register them) needs no server.
        if (::testing::GTEST_FLAG(list_tests))
            return;
        xvfb = std::make_unique<smoke_test::XvfbServer>();
        if (xvfb->display().empty()) {
            // The test skips; nothing may reach a display of the developer's meanwhile.
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            return;
        }
        ::setenv("DISPLAY", xvfb->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    });
    xvfb.reset();
    return result;
}
