// The application's windows under a window manager, as the X server has them: where they go and what their
// title bars say.

#include "platform/foundation/UserDefaults.h"

#include "tests/app/smoke/DesktopApplication.h"

#include <string>
#include <vector>

namespace desktop_tests {
namespace {

using ApplicationWindows = DesktopApplicationTest;

// The first start lets the window manager place the window; each of three restarts puts it back exactly where
// the last run left it, client area and frame alike (it used to come back lower by the frame's title bar each
// time, the frame placed where the client had been).
TEST_F(ApplicationWindows, ThreeRestartsKeepTheLibraryWindowsFrameExactly) {
    std::vector<ServerGeometry> runs;
    std::vector<std::string> saved;
    for (int run = 0; run < 4; ++run) {
        runApplication([&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            // What the window manager did with the window's request, once the frame save that follows has run.
            ASSERT_TRUE(test_support::runUntilIdle());
            const std::optional<ServerGeometry> geometry = serverGeometry(window);
            ASSERT_TRUE(geometry.has_value());
            runs.push_back(*geometry);
            saved.push_back(foundation::UserDefaults::standardUserDefaults()
                                .stringForKey(appkit::Window::frameDefaultsKey(window->frameAutosaveName()))
                                .value_or("<none>"));
        });
        ASSERT_EQ(runs.size(), static_cast<std::size_t>(run + 1)) << "run " << run;
    }
    EXPECT_NE(runs[0].frame, runs[0].client) << "the window manager framed no window";
    for (std::size_t restart = 1; restart < runs.size(); ++restart) {
        EXPECT_EQ(runs[restart], runs[0]) << "restart " << restart;
        EXPECT_EQ(saved[restart], saved[0]) << "restart " << restart;
    }
}

} // namespace
} // namespace desktop_tests
