/*
 * Tests how the shared application launches and quits: the delegate's calls in order, URLs
 * delivered between will-finish and did-finish, and quits that the delegate may cancel. The
 * in-process tests drive the shared application directly and clear its delegate after each run.
 * The child-process tests read, line by line, the delegate calls that a test application prints as
 * it gets SIGTERM and SIGINT. The last test starts a second launch on a private session bus, which
 * hands its files to the first.
 */
#include "platform/appkit/Application.h"
#include "platform/dispatch/DispatchQueue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using test_support::ChildProcess;

namespace {

// Records the calls of the launch and of terminate, and quits from applicationDidFinishLaunching as the
// test says.
class LaunchRecorder final : public appkit::ApplicationDelegate {
public:
    std::vector<std::string> calls;
    // While this is above zero, applicationShouldTerminate refuses a quit and counts it down by
    // one.
    int cancellations = 0;
    // Queued on the main queue rather than called in place, so it runs only after
    // applicationDidFinishLaunching has returned.
    std::function<void()> whenLaunched;

    void init() override { calls.push_back("init"); }
    void applicationWillFinishLaunching() override { calls.push_back("willFinish"); }
    void openURLs(const std::vector<foundation::URL> &urls) override {
        std::string call = "openURLs";
        for (const foundation::URL &url : urls)
            call += " " + url.absoluteString();
        calls.push_back(call);
    }
    void applicationDidFinishLaunching() override {
        calls.push_back("didFinish");
        if (whenLaunched)
            dispatch::DispatchQueue::main()->async(whenLaunched);
    }
    appkit::TerminateReply applicationShouldTerminate() override {
        if (cancellations > 0) {
            --cancellations;
            calls.push_back("shouldTerminate cancel");
            return appkit::TerminateReply::cancel;
        }
        calls.push_back("shouldTerminate now");
        return appkit::TerminateReply::now;
    }
};

// Path of the helper program that the child-process tests launch.
const std::string testApplication = LYRAFON_APPKIT_TEST_APPLICATION;

} // namespace

TEST(Application, LaunchesInOrderWithTheURLsBetweenWillAndDidFinishAndQuitsWhenAllowed) {
    auto delegate = std::make_shared<LaunchRecorder>();
    appkit::Application &application = appkit::Application::shared();
    application.setDelegate(delegate);
    // One cancellation means the first terminate: is refused and the terminate from the block
    // queued below is let through.
    delegate->cancellations = 1;
    bool ranAfterCancel = false;
    delegate->whenLaunched = [&] {
        // Sent as an action with no target and no sender; the recorder refuses it and uses up its
        // one cancellation.
        application.sendAction("terminate:", nullptr, nullptr);
        // The cancelled quit leaves the loop running.
        dispatch::DispatchQueue::main()->async([&] {
            ranAfterCancel = application.isRunning();
            application.terminate(nullptr);
        });
    };
    const foundation::URL song = foundation::URL::fileURL("/music/a.flac");
    // run returns 0 only after the second quit is allowed, and the song reaches openURLs before
    // didFinish.
    EXPECT_EQ(application.run({song}), 0);
    application.setDelegate(nullptr);
    // This is true only if the loop was still running the block queued after the refused quit.
    EXPECT_TRUE(ranAfterCancel);
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"init", "willFinish", "openURLs file:///music/a.flac", "didFinish",
                                        "shouldTerminate cancel", "shouldTerminate now"}));
}

TEST(Application, ATerminationAskedForWhileLaunchingEndsTheLaunchThere) {
    struct FailingStart final : appkit::ApplicationDelegate {
        std::vector<std::string> calls;
        void applicationWillFinishLaunching() override {
            calls.push_back("willFinish");
            // Terminating inside will-finish ends run at that point, so didFinish is never
            // recorded.
            appkit::Application::shared().terminate(this);
        }
        void applicationDidFinishLaunching() override { calls.push_back("didFinish"); }
    };
    auto delegate = std::make_shared<FailingStart>();
    appkit::Application::shared().setDelegate(delegate);
    EXPECT_EQ(appkit::Application::shared().run(), 0);
    appkit::Application::shared().setDelegate(nullptr);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"willFinish"});
}

TEST(Application, SIGTERMQuitsThroughTheDelegateWhichMayCancel) {
    // The test application is asked to cancel one termination, so the first SIGTERM is refused and
    // the SIGINT that follows quits.
    ChildProcess application(testApplication, {}, {{"LYRAFON_TEST_CANCEL_TERMINATIONS", "1"}});
    ASSERT_TRUE(application.started());
    EXPECT_EQ(application.readLine(), "init");
    EXPECT_EQ(application.readLine(), "applicationWillFinishLaunching");
    EXPECT_EQ(application.readLine(), "applicationDidFinishLaunching");
    application.signal(SIGTERM);
    EXPECT_EQ(application.readLine(), "applicationShouldTerminate cancel");
    application.signal(SIGINT);
    EXPECT_EQ(application.readLine(), "applicationShouldTerminate now");
    EXPECT_EQ(application.waitForExit(), 0);
}

TEST(Application, ASecondLaunchHandsItsFilesToTheFirstAndEnds) {
    test_support::PrivateSessionBus bus;
    // The test is skipped when no private session bus could be started.
    SKIP_WITHOUT_SESSION_BUS(bus);
    const std::map<std::string, std::string> environment{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    ChildProcess first(testApplication, {}, environment);
    ASSERT_TRUE(first.started());
    EXPECT_EQ(first.readLine(), "init");
    EXPECT_EQ(first.readLine(), "applicationWillFinishLaunching");
    EXPECT_EQ(first.readLine(), "applicationDidFinishLaunching");

    TemporaryDirectory folder;
    const foundation::URL album = folder.url("Album");
    {
        // The arguments, a folder and a path with a space, reach the first launch as file URLs,
        // with the space percent-encoded.
        ChildProcess second(testApplication, {album.path(), "/music/b c.flac"}, environment);
        ASSERT_TRUE(second.started());
        // nullopt means the second launch exited without printing any delegate call.
        EXPECT_EQ(second.readLine(), std::nullopt) << "the second launch ran a delegate of its own";
        EXPECT_EQ(second.waitForExit(), 0);
    }
    EXPECT_EQ(first.readLine(), "openURLs " + album.absoluteString() + " file:///music/b%20c.flac");

    // No cancellations were asked for here, so the first SIGTERM quits.
    first.signal(SIGTERM);
    EXPECT_EQ(first.readLine(), "applicationShouldTerminate now");
    EXPECT_EQ(first.waitForExit(), 0);
}
