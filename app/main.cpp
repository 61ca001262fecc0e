#include "app/LXAppDelegate.h"
#include "app/LXApplicationSetup.h"

#include "platform/appkit/ApplicationMain.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool isSet(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

} // namespace

int main(int argc, char **argv) {
    // Qt aborts when it finds no platform to connect to; a user who started us from a console learns why
    // and what to do instead.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        std::fputs("lyrafon: no display (DISPLAY and WAYLAND_DISPLAY are unset). Start it on a desktop, or set "
                   "QT_QPA_PLATFORM=offscreen to run without a window.\n",
                   stderr);
        return 2;
    }
    LXSetUpApplication();
    appkit::applicationMain(argc, argv, [] { return std::make_shared<LXAppDelegate>(); });
}
