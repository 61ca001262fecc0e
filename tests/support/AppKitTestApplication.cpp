// A small application on the AppKit stand-in for the application tests, which start it as a process of its
// own. Its delegate writes one line to standard output for each call it gets, so that a test can follow
// the launch, the URLs it is handed and the way it quits. LYRAFON_TEST_CANCEL_TERMINATIONS=N makes it
// cancel the first N requests to terminate.

#include "platform/appkit/ApplicationDelegate.h"
#include "platform/appkit/ApplicationMain.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class RecordingDelegate final : public appkit::ApplicationDelegate {
public:
    RecordingDelegate() {
        if (const char *count = std::getenv("LYRAFON_TEST_CANCEL_TERMINATIONS"))
            cancellations_ = std::atoi(count);
    }

    void init() override { say("init"); }
    void applicationWillFinishLaunching() override { say("applicationWillFinishLaunching"); }
    void openURLs(const std::vector<foundation::URL> &urls) override {
        std::string line = "openURLs";
        for (const foundation::URL &url : urls)
            line += " " + url.absoluteString();
        say(line);
    }
    void applicationDidFinishLaunching() override { say("applicationDidFinishLaunching"); }
    appkit::TerminateReply applicationShouldTerminate() override {
        if (cancellations_ > 0) {
            --cancellations_;
            say("applicationShouldTerminate cancel");
            return appkit::TerminateReply::cancel;
        }
        say("applicationShouldTerminate now");
        return appkit::TerminateReply::now;
    }

private:
    static void say(const std::string &line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    int cancellations_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    appkit::applicationMain(argc, argv, [] { return std::make_shared<RecordingDelegate>(); });
}
