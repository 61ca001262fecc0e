/*
 * Drives the library window's playback toolbar items through the shared toolbar fixture, checking
 * what the user sees and which actions are sent. The fixture's player is played, paused and
 * stopped. Each test then reads the buttons back: look() gives the play button's symbol, tool tip
 * and state, and enabled() gives four enabled flags after validating the toolbar. Player changes
 * reach the button through notifications, so a look after a player change is polled with shows(),
 * while the effect of the Alt key is read at once. Sent actions are read from the fixture's
 * recorder.
 */
#include "app/LXNowPlayingToolbarItem.h"
#include "app/LXPlaybackControlsToolbarItem.h"
#include "app/LXRepeatingButton.h"

#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/ManualTimers.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/log/Logger.h"

#include "tests/app/toolbar/ToolbarFixture.h"

namespace toolbar_tests {
namespace {

using appkit::ControlStateValue;
using dispatch::DispatchTimeInterval;

// What the play button shows: the symbol name found by look(), its tool tip and its state. The
// defaulted equality lets a whole look be compared in one EXPECT_EQ.
struct Look {
    std::string image;
    std::string toolTip;
    ControlStateValue state;
    friend bool operator==(const Look &, const Look &) = default;
};

// Lets GoogleTest print a Look in failure messages as image, quoted tool tip and the state as its
// integer value.
void PrintTo(const Look &look, std::ostream *os) {
    *os << look.image << ", \"" << look.toolTip << "\", state " << static_cast<int>(look.state);
}

class PlaybackControls : public ToolbarTest {
protected:
    LXPlaybackControlsToolbarItem *controls() const { return item<LXPlaybackControlsToolbarItem>(); }

    // The play button as the user sees it; the image by the name of the symbol it shows.
    Look look() const {
        // The button's image is compared with every known symbol. If several match, the last one
        // wins. An image that matches none is reported as <other>, so a failed check still prints
        // something readable.
        appkit::Button *button = controls()->playButton();
        std::string image = "<other>";
        for (const std::string &name : appkit::SymbolImages::names()) {
            if (button->image() == appkit::SymbolImages::systemSymbol(name).value())
                image = name;
        }
        return {image, button->toolTip().toStdString(), button->state()};
    }

    // Waits until the play button shows the look (the player's notification reaches it on the main queue).
    bool shows(const Look &expected) {
        // Returns runUntil's result, which the tests check with EXPECT_TRUE or ASSERT_TRUE, so a
        // look that never arrives fails the test instead of hanging it.
        return test_support::runUntil([&] { return look() == expected; });
    }

    // Alt goes to the window as a real key event rather than as a flag, so the item sees the same
    // modifier change a user would cause.
    void pressAlt() { QTest::keyPress(window->windowHandle(), Qt::Key_Alt, Qt::AltModifier); }
    void releaseAlt() { QTest::keyRelease(window->windowHandle(), Qt::Key_Alt, Qt::NoModifier); }

    // Enabled flags of previous, play, next and the Now Playing button, in that order; the
    // defaulted equality compares all four at once.
    struct Enabled {
        bool previous;
        bool play;
        bool next;
        bool nowPlaying;
        friend bool operator==(const Enabled &, const Enabled &) = default;
    };
    Enabled enabled() {
        // Validation runs first, so the flags reflect the current player and browser rather than
        // what an earlier validation left.
        validateToolbar();
        return {controls()->previousButton()->isEnabled(), controls()->playButton()->isEnabled(),
                controls()->nextButton()->isEnabled(), item<LXNowPlayingToolbarItem>()->button()->isEnabled()};
    }

    // Every pane of every fake browser plays its default selection, or none does.
    void letBrowsersPlayDefault(bool plays) {
        // Only the library view's direct children are visited; children that are neither a fake
        // pane nor a fake split browser are left alone.
        auto content = std::dynamic_pointer_cast<LXLibraryViewController>(windowController->contentViewController());
        ASSERT_NE(content, nullptr);
        for (const std::shared_ptr<appkit::ViewController> &child : content->children()) {
            if (auto pane = std::dynamic_pointer_cast<app_tests::FakePane>(child))
                pane->playsDefault = plays;
            // A split browser holds two panes, and both get the same setting.
            if (auto split = std::dynamic_pointer_cast<app_tests::FakeSplitBrowser>(child)) {
                split->list->playsDefault = plays;
                split->detail->playsDefault = plays;
            }
        }
        // The focus in the browser on screen, so that the play request would reach it.
        std::shared_ptr<appkit::ViewController> shown = content->displayedLibraryContentViewController();
        // For a split browser, focus goes to its list half.
        if (auto split = std::dynamic_pointer_cast<app_tests::FakeSplitBrowser>(shown))
            shown = split->list;
        ASSERT_NE(shown, nullptr);
        // ASSERT_NE in a void helper only returns from the helper, so after a failure here the
        // calling test carries on.
        window->makeFirstResponder(dynamic_cast<appkit::Responder *>(shown->view()));
    }
};

TEST_F(PlaybackControls, TheItemsAreMadeByTheWindowsFactoryWithTheirButtons) {
    LXPlaybackControlsToolbarItem *controlsItem = controls();
    ASSERT_NE(controlsItem, nullptr);
    EXPECT_EQ(controlsItem->itemIdentifier(), "LXPlaybackControlsToolbarItemIdentifier");
    EXPECT_EQ(controlsItem->label(), "Playback");
    EXPECT_TRUE(controlsItem->isNavigational());
    EXPECT_EQ(controlsItem->library(), library);
    struct Expected {
        appkit::Button *button;
        const char *image;
        const char *action;
        const char *repeatingAction;
        const char *toolTip;
        appkit::Control::Size size;
    };
    const Expected buttons[] = {
        {controlsItem->previousButton(), "backward.fill", "playPreviousTrack:", "seekBackward:", "Previous Track",
         appkit::Control::Size::regular},
        {controlsItem->playButton(), "play.fill", "playButtonAction:", nullptr, "Play", appkit::Control::Size::large},
        {controlsItem->nextButton(), "forward.fill", "playNextTrack:", "seekForward:", "Next Track",
         appkit::Control::Size::regular},
    };
    // Starts below any real x, so the first button always passes. Each later button must lie
    // strictly to the right of the one before, which fixes the order previous, play, next.
    int left = -1;
    for (const Expected &expected : buttons) {
        ASSERT_NE(expected.button, nullptr) << expected.action;
        EXPECT_EQ(expected.button->image(), appkit::SymbolImages::systemSymbol(expected.image).value());
        EXPECT_EQ(expected.button->action(), expected.action);
        EXPECT_EQ(expected.button->toolTip().toStdString(), expected.toolTip);
        EXPECT_EQ(expected.button->controlSize(), expected.size);
        // Only previous and next are repeating buttons. Their action is the track change sent on a
        // short click, and repeatingAction is the seek sent while held.
        const auto *repeating = dynamic_cast<LXRepeatingButton *>(expected.button);
        EXPECT_EQ(repeating != nullptr, expected.repeatingAction != nullptr);
        if (repeating != nullptr) {
            EXPECT_EQ(repeating->repeatingAction(), expected.repeatingAction);
            // The repeating buttons and the Now Playing button have no target, whereas the play
            // button targets the controls item itself.
            EXPECT_EQ(repeating->target(), nullptr);
        }
        // Side by side, previous first, in the window's toolbar.
        EXPECT_TRUE(expected.button->isVisible()) << expected.action;
        const int x = expected.button->mapTo(window, QPoint()).x();
        EXPECT_GT(x, left) << expected.action;
        left = x;
    }
    // The play button is push on, push off, so its state alternates with clicks; it is also the
    // one large button.
    EXPECT_EQ(controlsItem->playButton()->buttonType(), appkit::Button::Type::pushOnPushOff);
    EXPECT_EQ(controlsItem->playButton()->target(), controlsItem);
    EXPECT_GE(controlsItem->playButton()->width(), 36);

    LXNowPlayingToolbarItem *nowPlaying = item<LXNowPlayingToolbarItem>();
    ASSERT_NE(nowPlaying, nullptr);
    EXPECT_EQ(nowPlaying->itemIdentifier(), "LXNowPlayingToolbarItemIdentifier");
    EXPECT_EQ(nowPlaying->label(), "Now Playing");
    EXPECT_EQ(nowPlaying->toolTip(), "Show Now Playing Details");
    EXPECT_EQ(nowPlaying->button()->image(), appkit::SymbolImages::systemSymbol("info.circle").value());
    EXPECT_EQ(nowPlaying->button()->action(), "displayNowPlaying:");
    EXPECT_EQ(nowPlaying->button()->target(), nullptr);
}

// Steps run once, in order, so the player's state carries from each step into the next; stopped is
// checked both before any playback and after a stop.
TEST_F(PlaybackControls, ThePlayButtonFollowsThePlayerAndTheAltKey) {
    // Each step: what happens, then the look with Alt up, while Alt is held, and after it is released.
    struct Step {
        const char *name;
        std::function<void()> enter;
        Look shown;
        Look withAlt;
    };
    const Step steps[] = {
        {"stopped",
         [] {},
         {"play.fill", "Play", ControlStateValue::off},
         {"play.fill", "Play", ControlStateValue::off}},
        {"playing",
         [&] { playUntilHeard(a1); },
         {"pause.fill", "Pause", ControlStateValue::on},
         {"stop.fill", "Stop", ControlStateValue::on}},
        {"paused",
         [&] {
             // The look is checked only after the player reports paused, because the button
             // follows the player's notification rather than the call.
             player->pause();
             waitUntil(KMRAudioPlayerPlaybackState::paused);
         },
         {"play.fill", "Resume", ControlStateValue::on},
         {"stop.fill", "Stop", ControlStateValue::on}},
        {"stopped again",
         [&] {
             player->stop();
             waitUntil(KMRAudioPlayerPlaybackState::stopped);
         },
         {"play.fill", "Play", ControlStateValue::off},
         {"play.fill", "Play", ControlStateValue::off}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.enter();
        // If polling gives up, the message prints the look the button ended up with.
        EXPECT_TRUE(shows(step.shown)) << ::testing::PrintToString(look());
        pressAlt();
        // Alt changes the look at once, with no waiting: while playing or paused the button offers
        // Stop, and while stopped it stays Play.
        EXPECT_EQ(look(), step.withAlt);
        releaseAlt();
        EXPECT_EQ(look(), step.shown);
    }
}

TEST_F(PlaybackControls, ANotificationWithoutAStateOrWithAnUnknownOneChangesNothing) {
    playUntilHeard(a1);
    const Look playing{"pause.fill", "Pause", ControlStateValue::on};
    ASSERT_TRUE(shows(playing));
    // Captures log messages from here on, so the fault and the error raised by the bad input can
    // be checked afterwards.
    const oslog::CaptureSink log;
    // One notification has no state at all, the other carries the state as a string value; neither
    // may move the button off its playing look.
    player->postNotification(LXPlayerPlaybackStateChanged(), foundation::Dictionary{});
    player->postNotification(LXPlayerPlaybackStateChanged(),
                             {{LXPlaybackStateKey(), foundation::Value(std::string("playing"))}});
    // A raw enum value is passed straight to updatePlayButton, bypassing notifications.
    controls()->updatePlayButton(static_cast<KMRAudioPlayerPlaybackState>(2));
    // Lets the posted notifications be delivered before the look is compared.
    test_support::runUntilIdle();
    EXPECT_EQ(look(), playing);
    // (The window's other observers of the player log the same.)
    EXPECT_TRUE(
        log.contains(oslog::Level::fault, "Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification"));
    // The state the player has, not the one asked for.
    EXPECT_TRUE(log.contains(oslog::Level::error, "Unknown AudioPlayer.playbackState: 3"));
}

TEST_F(PlaybackControls, AltClickingPlayStopsAndAPlainClickPauses) {
    playUntilHeard(a1);
    ASSERT_TRUE(shows({"pause.fill", "Pause", ControlStateValue::on}));
    validateToolbar();
    // While playing, a plain click pauses and a second click resumes. Each click waits for the
    // player's state rather than for the button's look.
    click(controls()->playButton());
    waitUntil(KMRAudioPlayerPlaybackState::paused);
    click(controls()->playButton());
    waitUntil(KMRAudioPlayerPlaybackState::playing);

    // Alt is held as a key and also given as the click's modifier, then released before waiting.
    // The Alt-click stops playback and leaves no now-playing track.
    pressAlt();
    click(controls()->playButton(), Qt::AltModifier);
    releaseAlt();
    waitUntil(KMRAudioPlayerPlaybackState::stopped);
    EXPECT_FALSE(player->nowPlaying().has_value());
}

TEST_F(PlaybackControls, OnlyPlayIsEnabledWhileStoppedAndOnlyWhenTheBrowserCanPlay) {
    // While stopped, play is enabled only if the focused browser can play its default selection;
    // previous, next and Now Playing stay disabled either way.
    letBrowsersPlayDefault(true);
    EXPECT_EQ(enabled(), (Enabled{false, true, false, false}));
    letBrowsersPlayDefault(false);
    EXPECT_EQ(enabled(), (Enabled{false, false, false, false}));

    // Once something plays, and again when paused, all four buttons are enabled, with the browsers
    // still set to play nothing.
    playUntilHeard(a1);
    EXPECT_EQ(enabled(), (Enabled{true, true, true, true}));
    player->pause();
    waitUntil(KMRAudioPlayerPlaybackState::paused);
    EXPECT_EQ(enabled(), (Enabled{true, true, true, true}));
}

TEST_F(PlaybackControls, PreviousAndNextSendTheirTrackActionOnAClickAndSeekWhileHeld) {
    // Manual timers make the hold times exact: the repeat timers fire only when advance is called.
    appkit::ManualTimers timers;
    playUntilHeard(a1);
    validateToolbar();
    const auto press = [&](QWidget *button) {
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centreInWindow(button));
    };
    const auto release = [&](QWidget *button) {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centreInWindow(button));
    };
    // Each button is pressed for 200 ms and released, then pressed for 500 ms and released. The
    // short press sends the track action on release; the long one only seeks, twice, and sends no
    // track action.
    for (QWidget *button :
         {static_cast<QWidget *>(controls()->previousButton()), static_cast<QWidget *>(controls()->nextButton())}) {
        listen();
        press(button);
        timers.advance(DispatchTimeInterval::milliseconds(200));
        release(button);
        press(button);
        timers.advance(DispatchTimeInterval::milliseconds(500));
        release(button);
    }
    // Only the last button's: previous went first.
    EXPECT_EQ(recorder->actions, (std::vector<std::string>{"playNextTrack:", "seekForward:", "seekForward:"}));

    listen();
    // The Now Playing button has no target, yet its displayNowPlaying: action still reaches the
    // recorder.
    click(item<LXNowPlayingToolbarItem>()->button());
    EXPECT_EQ(recorder->actions, std::vector<std::string>{"displayNowPlaying:"});
}

} // namespace
} // namespace toolbar_tests
