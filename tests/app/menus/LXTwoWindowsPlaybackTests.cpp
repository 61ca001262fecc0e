#include "tests/app/menus/ShellFixture.h"

#include "tests/support/PulseTestSupport.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

using namespace shell_tests;

// The library windows on the sound server's default sink, whose streams the server mixes.
class TwoWindowsPlayback : public ShellTest {
protected:
    // The server is made, and the sound server's address set, before the device layer's first use: the layer's
    // thread reads the address while it tries to connect.
    static void SetUpTestSuite() {
        pulse_tests::Server();
        ShellTest::SetUpTestSuite();
    }

    void SetUp() override {
        ShellTest::SetUp();
        START_PULSEAUDIO_OR_SKIP();
        ASSERT_TRUE(pulse_tests::WaitForStandardSinks(true));
        const auto sink = pulse_tests::DeviceWithUID("lyrafon_a");
        ASSERT_TRUE(sink);
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(sink->objectID());
    }

    static void TearDownTestSuite() {
        if (pulse_tests::Server().isRunning()) {
            pulse_tests::Server().stop();
            pulse_tests::WaitForStandardSinks(false);
        }
        ShellTest::TearDownTestSuite();
    }

    // A window's player, and its track table showing its library's tracks.
    struct Shown {
        std::shared_ptr<LXLibraryWindowController> controller;
        LXPlayer &player() const { return *controller->library()->playerController()->player(); }
        LXTrackTableView &table() const {
            const auto content =
                std::dynamic_pointer_cast<LXLibraryViewController>(controller->window()->contentViewController());
            return *std::dynamic_pointer_cast<LXTrackViewController>(content->children().at(1))->tableView();
        }
    };

    static Shown showTracksOf(const std::shared_ptr<LXLibraryWindowController> &controller) {
        const auto content =
            std::dynamic_pointer_cast<LXLibraryViewController>(controller->window()->contentViewController());
        content->setWindowDisplayMode(1, false);
        const auto tracks = std::dynamic_pointer_cast<LXTrackViewController>(content->children().at(1));
        EXPECT_TRUE(test_support::runUntil([&] {
            return tracks->isViewLoaded() && tracks->tableView() != nullptr && tracks->dataSource() &&
                   tracks->dataSource()->snapshot().numberOfItems() == static_cast<int>(generatedTracks().size());
        })) << "the window's track table never showed the library";
        return {controller};
    }

    // Space typed into the window's track table, which reaches Controls ▸ Play/Pause of the main menu.
    static void pressSpaceIn(const Shown &window) {
        EXPECT_TRUE(test_support::activate(window.controller->window()));
        window.table().setFocus();
        QTest::keyClick(&window.table(), Qt::Key_Space);
    }

    static std::string deviceOf(const Shown &window) {
        const auto device = window.player().outputDevice();
        return device ? device->deviceUID() : "no device";
    }

    // Waits until the sink has the streams, this many of them corked; the server hears of a player's start
    // and pause a moment after the player has taken it.
    static ::testing::AssertionResult sinkHasStreams(std::size_t streams, std::size_t corked) {
        std::vector<bool> inputs;
        if (test_support::runUntil([&] {
                inputs = pulse_tests::SinkInputsCorked();
                return inputs.size() == streams &&
                       static_cast<std::size_t>(std::count(inputs.begin(), inputs.end(), true)) == corked;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << inputs.size() << " streams, " << std::count(inputs.begin(), inputs.end(), true) << " of them corked";
    }
};

// Each window plays into a stream of its own on the sink: the second plays while the first does, and Space in
// each pauses and resumes its own player alone; a stop and a closed window leave the other playing.
TEST_F(TwoWindowsPlayback, EachWindowPlaysAtOnceAndActsOnItsOwnPlayer) {
    runWithLibrary([&] {
        const Shown first = showTracksOf(windowController);
        first.table().selectRowIndexes(appkit::IndexSet{0}, false);
        pressSpaceIn(first);
        ASSERT_TRUE(test_support::runUntil([&] { return first.player().isPlaying(); }, std::chrono::seconds(20)));

        ASSERT_TRUE(choose("File", "newDocument:"));
        ASSERT_TRUE(test_support::runUntil([&] { return delegate->windowControllers().size() == 2; }));
        // Let go before the window closes, as the application does.
        std::optional<Shown> shown = showTracksOf(delegate->windowControllers().back());
        const Shown &second = *shown;
        ASSERT_NE(&second.player(), &first.player());
        const std::size_t alerts = appkit::TestAnswers::presentations().size();
        second.table().selectRowIndexes(appkit::IndexSet{1}, false);
        pressSpaceIn(second);
        ASSERT_TRUE(test_support::runUntil([&] { return second.player().isPlaying(); }, std::chrono::seconds(20)))
            << appkit::TestAnswers::presentations().size() - alerts << " alerts";
        EXPECT_TRUE(first.player().isPlaying());
        EXPECT_EQ(appkit::TestAnswers::presentations().size(), alerts);
        EXPECT_TRUE(sinkHasStreams(2, 0)) << "playing on " << deviceOf(first) << " and " << deviceOf(second);

        // Space in the second window pauses its player alone, and in the first the first's.
        pressSpaceIn(second);
        ASSERT_TRUE(test_support::runUntil([&] { return second.player().isPaused(); }));
        EXPECT_TRUE(first.player().isPlaying());
        EXPECT_TRUE(sinkHasStreams(2, 1));
        pressSpaceIn(first);
        ASSERT_TRUE(test_support::runUntil([&] { return first.player().isPaused(); }));
        EXPECT_TRUE(second.player().isPaused());
        EXPECT_TRUE(sinkHasStreams(2, 2));
        pressSpaceIn(second);
        ASSERT_TRUE(test_support::runUntil([&] { return second.player().isPlaying(); }));
        EXPECT_TRUE(first.player().isPaused());
        EXPECT_TRUE(sinkHasStreams(2, 1));

        // Stopping the first and closing the second leave the other as it was.
        ASSERT_TRUE(test_support::activate(first.controller->window()));
        ASSERT_TRUE(choose("Controls", "stop:"));
        ASSERT_TRUE(test_support::runUntil([&] { return first.player().isStopped(); }));
        EXPECT_TRUE(second.player().isPlaying());
        EXPECT_TRUE(sinkHasStreams(1, 0));
        pressSpaceIn(first);
        ASSERT_TRUE(test_support::runUntil([&] { return first.player().isPlaying(); }, std::chrono::seconds(20)));
        appkit::Window *secondWindow = second.controller->window();
        shown.reset();
        secondWindow->performClose(nullptr);
        ASSERT_TRUE(test_support::runUntil([&] { return delegate->windowControllers().size() == 1; }));
        EXPECT_TRUE(sinkHasStreams(1, 0));
        EXPECT_TRUE(first.player().isPlaying());
        first.player().stop();
    });
}

} // namespace
