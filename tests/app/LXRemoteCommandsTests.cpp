/*
 * Checks how remote media commands reach the application. Each kind maps to a named command, the
 * registered kinds are delivered once to the main window's content controller with the event's
 * data, and the other kinds fail. Windows are built with makeWindow around a
 * RecordingContentController and activated. A command is then performed either through its own
 * command object or through dispatchRemoteCommand, and the test compares what the controller
 * recorded and the status returned. The second and third tests cover dispatch while the
 * application is inactive, where the controller's own status becomes the answer, and the case
 * where no main window handles commands.
 */
#include "app/LXAppDelegate.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/mediaplayer/MPRemoteCommandCenter.h"
#include "tests/app/RemoteCommandRecording.h"
#include "tests/support/UITest.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app_tests {
namespace {

using mediaplayer::MPRemoteCommandHandlerStatus;

// Built once on first use and held in a function-local static, so every test that dispatches play
// shares one event bound to the play command.
const mediaplayer::MPRemoteCommandEvent &playEvent() {
    static const mediaplayer::MPRemoteCommandEvent event(LXAppDelegate::remoteCommandForKind(LXRemoteCommand::play));
    return event;
}

// Goes through the delegate's dispatch directly rather than a command's handler; the answer is
// whatever status that dispatch returns.
MPRemoteCommandHandlerStatus dispatchPlay() {
    return LXAppDelegate::dispatchRemoteCommand(LXRemoteCommand::play, playEvent());
}

// An event of the class the kind's handler expects, with data that tells it apart from the defaults.
std::unique_ptr<mediaplayer::MPRemoteCommandEvent> eventFor(LXRemoteCommand kind) {
    using namespace mediaplayer;
    // The event is bound to the kind's own command object, so the recorded command pointer can be
    // compared with the address the test fetches for the same kind.
    MPRemoteCommand &command = LXAppDelegate::remoteCommandForKind(kind);
    switch (kind) {
    case LXRemoteCommand::skipBackward:
    // The interval 10 differs from the advertised preferred interval of 3 checked at the end, so a
    // recorded 10 shows the event's value is what gets delivered.
    case LXRemoteCommand::skipForward: return std::make_unique<MPSkipIntervalCommandEvent>(command, 10);
    case LXRemoteCommand::changePlaybackPosition:
        return std::make_unique<MPChangePlaybackPositionCommandEvent>(command, 65.5);
    case LXRemoteCommand::changeRepeatMode:
        // The table's expected value 2 for the repeat and shuffle kinds is this type cast to
        // double by eventData.
        return std::make_unique<MPChangeRepeatModeCommandEvent>(command, MPRepeatType::all);
    case LXRemoteCommand::changeShuffleMode:
        return std::make_unique<MPChangeShuffleModeCommandEvent>(command, MPShuffleType::collections);
    default: return std::make_unique<MPRemoteCommandEvent>(command);
    }
}

TEST(RemoteCommands, EachKindNamesItsCommandAndTheElevenRegisteredOnesReachTheMainWindowOnceWithTheirEvent) {
    struct Case {
        LXRemoteCommand kind;
        std::string name;
        bool registered;
        std::optional<double> value;
    };
    using K = LXRemoteCommand;
    // Eleven rows are marked registered; value is the event data the controller should record,
    // with nullopt for events that carry none.
    const std::vector<Case> cases{
        {K::play, "play", true, std::nullopt},
        {K::pause, "pause", true, std::nullopt},
        {K::stop, "stop", true, std::nullopt},
        {K::togglePlayPause, "togglePlayPause", true, std::nullopt},
        {K::nextTrack, "nextTrack", true, std::nullopt},
        {K::previousTrack, "previousTrack", true, std::nullopt},
        {K::changeRepeatMode, "changeRepeatMode", true, 2},
        {K::changeShuffleMode, "changeShuffleMode", true, 2},
        {K::changePlaybackRate, "changePlaybackRate", false, std::nullopt},
        {K::seekBackward, "seekBackward", false, std::nullopt},
        {K::seekForward, "seekForward", false, std::nullopt},
        // The event's interval counts, not the one advertised.
        {K::skipBackward, "skipBackward", true, 10},
        {K::skipForward, "skipForward", true, 10},
        {K::changePlaybackPosition, "changePlaybackPosition", true, 65.5},
        {K::rating, "rating", false, std::nullopt},
        {K::like, "like", false, std::nullopt},
        {K::dislike, "dislike", false, std::nullopt},
        {K::bookmark, "bookmark", false, std::nullopt},
        {K::enableLanguageOption, "enableLanguageOption", false, std::nullopt},
        {K::disableLanguageOption, "disableLanguageOption", false, std::nullopt},
    };
    // Each in-process launch registers again.
    LXAppDelegate::registerRemoteCommands();
    // Every registered case expects exactly one received entry, so this second call must not leave
    // a duplicate handler behind.
    LXAppDelegate::registerRemoteCommands();
    auto content = std::make_shared<RecordingContentController>();
    const auto window = makeWindow(content);
    // Only an active window can become main; if activation fails the test stops rather than
    // reporting misleading failures.
    ASSERT_TRUE(test_support::activate(window->window()));

    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        mediaplayer::MPRemoteCommand &command = LXAppDelegate::remoteCommandForKind(entry.kind);
        EXPECT_EQ(command.name(), entry.name);
        // Cleared before each case so the comparison sees only what this one command delivered.
        content->received.clear();
        // Goes through the command's registered handler; an unregistered kind answers
        // commandFailed and the controller records nothing.
        const MPRemoteCommandHandlerStatus status = command.perform(*eventFor(entry.kind));
        EXPECT_EQ(status, entry.registered ? MPRemoteCommandHandlerStatus::success
                                           : MPRemoteCommandHandlerStatus::commandFailed);
        const std::vector<ReceivedCommand> expected =
            entry.registered ? std::vector<ReceivedCommand>{{entry.kind, &command, entry.value}}
                             : std::vector<ReceivedCommand>{};
        EXPECT_EQ(content->received, expected);
    }

    // Performing events with an interval of 10 must leave the advertised preferred intervals at
    // {3}.
    mediaplayer::MPRemoteCommandCenter &center = mediaplayer::MPRemoteCommandCenter::shared();
    EXPECT_EQ(center.skipBackwardCommand().preferredIntervals(), std::vector<double>{3});
    EXPECT_EQ(center.skipForwardCommand().preferredIntervals(), std::vector<double>{3});
}

TEST(RemoteCommands, TheMainWindowActsAlsoWhileTheApplicationIsInactiveAndItsAnswerIsTheCommands) {
    auto firstContent = std::make_shared<RecordingContentController>();
    auto secondContent = std::make_shared<RecordingContentController>();
    const auto first = makeWindow(firstContent);
    const auto second = makeWindow(secondContent);
    // Activating second after first makes second the main window, so play reaches only
    // secondContent.
    ASSERT_TRUE(test_support::activate(first->window()));
    ASSERT_TRUE(test_support::activate(second->window()));

    EXPECT_EQ(dispatchPlay(), MPRemoteCommandHandlerStatus::success);
    EXPECT_EQ(secondContent->received.size(), 1U);
    EXPECT_TRUE(firstContent->received.empty());

    // The returned widget holds the platform focus; it is kept alive so the application stays
    // inactive while second remains main.
    const std::unique_ptr<QWidget> elsewhere = deactivateApplication();
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_EQ(appkit::Application::shared().mainWindow(), second->window());
    // The controller's chosen status becomes dispatch's answer; the failing call is still
    // recorded, giving two entries.
    secondContent->status = MPRemoteCommandHandlerStatus::commandFailed;
    EXPECT_EQ(dispatchPlay(), MPRemoteCommandHandlerStatus::commandFailed);
    EXPECT_EQ(secondContent->received.size(), 2U);
    EXPECT_TRUE(firstContent->received.empty());

    // Activating first makes it main, so the next play goes to it alone and second's count stays
    // at 2.
    ASSERT_TRUE(test_support::activate(first->window()));
    EXPECT_EQ(dispatchPlay(), MPRemoteCommandHandlerStatus::success);
    EXPECT_EQ(firstContent->received.size(), 1U);
    EXPECT_EQ(secondContent->received.size(), 2U);
}

TEST(RemoteCommands, WithoutAMainWindowWhoseContentControllerHandlesThemCommandsFail) {
    // Letting pending events run lets windows from earlier tests go away, so there is no main
    // window left.
    ASSERT_TRUE(test_support::runUntilIdle());
    ASSERT_EQ(appkit::Application::shared().mainWindow(), nullptr);
    EXPECT_EQ(dispatchPlay(), MPRemoteCommandHandlerStatus::commandFailed);

    // A handling window that is not main has no say.
    auto handling = std::make_shared<RecordingContentController>();
    const auto background = makeWindow(handling);
    // Shown but never activated, so it is not main and must receive nothing.
    background->window()->show();
    // Two main windows that cannot handle commands: one whose content is a plain ViewController,
    // and one with no content controller at all.
    for (const std::shared_ptr<appkit::ViewController> &content :
         {std::make_shared<appkit::ViewController>(), std::shared_ptr<appkit::ViewController>()}) {
        const auto window = makeWindow(content);
        ASSERT_TRUE(test_support::activate(window->window()));
        EXPECT_EQ(dispatchPlay(), MPRemoteCommandHandlerStatus::commandFailed);
    }
    EXPECT_TRUE(handling->received.empty());
}

} // namespace
} // namespace app_tests
