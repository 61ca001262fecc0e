// The toolbar's play button as a person meets it on the desktop: drawn as it will act from the launch on, without
// any input first; after a play that failed, drawn as the stopped player is; and out of reach while the alert of
// the failure waits for an answer, as are the desktop's media controls' plays, which no modal alert holds back.

#include "app/LXLibraryViewController.h"
#include "app/LXPlaybackControlsToolbarItem.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "ui/albums/LXAlbumViewController.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Toolbar.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/mediaplayer/MPNowPlayingInfoCenter.h"
#include "platform/mediaplayer/MPRISService.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/XTestInput.h"

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDialog>
#include <QImage>
#include <QToolBar>

#include <cstdlib>
#include <functional>
#include <string>

namespace desktop_tests {
namespace {

using namespace std::chrono_literals;

class PlayButton : public DesktopApplicationTest {
protected:
    // A first run imports the files into the library and quits once it holds them all: the next run is a launch
    // with a library.
    void importIntoLibrary(const std::vector<std::filesystem::path> &files) {
        const std::filesystem::path music = folder.path() / "music";
        std::filesystem::create_directories(music);
        const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(44100 * 30, 2, 16), 2, 16, 44100);
        for (const std::filesystem::path &file : files)
            audio_fixtures::WriteFile(music / file, wave);
        runApplication(
            [&] {
                ASSERT_NE(firstWindowShown(), nullptr);
                ASSERT_TRUE(test_support::runUntil(
                    [&] { return trackCount() == static_cast<std::int64_t>(files.size()); }, 30s));
            },
            {foundation::URL::fileURL(music.string(), true)});
    }

    std::int64_t trackCount() const {
        return collection->databaseQueue()->sync(
            [](vantordb::Database &db) { return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>(); });
    }

    std::int64_t trackOfFile(const std::string &name) const {
        return collection->databaseQueue()->sync([&](vantordb::Database &db) {
            auto statement = db.prepare("SELECT id FROM track WHERE url LIKE ?1;");
            statement->bind("%/" + name, 1);
            return statement->front<std::int64_t>();
        });
    }

    static LXPlaybackControlsToolbarItem *playbackControls(appkit::Window &window) {
        for (const std::shared_ptr<appkit::ToolbarItem> &item : window.toolbar()->items()) {
            if (auto *controls = dynamic_cast<LXPlaybackControlsToolbarItem *>(item.get()))
                return controls;
        }
        return nullptr;
    }

    // The album grid the window shows at launch, once it is there.
    static std::shared_ptr<LXAlbumViewController> albumGrid(appkit::Window &window) {
        auto &content = dynamic_cast<LXLibraryViewController &>(*window.contentViewController());
        std::shared_ptr<LXAlbumViewController> albums;
        test_support::runUntil([&] {
            auto split =
                std::dynamic_pointer_cast<appkit::SplitViewController>(content.displayedLibraryContentViewController());
            albums =
                split != nullptr && !split->splitViewItems().empty()
                    ? std::dynamic_pointer_cast<LXAlbumViewController>(split->splitViewItems()[0]->viewController())
                    : nullptr;
            return albums != nullptr && albums->collectionView() != nullptr;
        });
        return albums;
    }

    // The alert of a failed play on the screen: its message, and the presentations recorded before it.
    struct ShownAlert {
        QWidget *alert = nullptr;
        std::string message;
        std::size_t presentedBefore = 0;
    };
    void clickPlayThatFails(appkit::Window &window, bool asSheet, ShownAlert &shown);
    void awaitAlert(appkit::Window &window, bool asSheet, ShownAlert &shown);
    void answer(const ShownAlert &shown, appkit::Window &window);

    void expectRetriesWhileTheAlertShowsReachNothing(appkit::Window &window, bool asSheet,
                                                     const std::function<void()> &failAgain);
    void expectRemotePlaysWhileTheAlertShowsAreRefused(appkit::Window &window, bool asSheet,
                                                       const std::function<void()> &failAgain,
                                                       const std::string &busAddress);

    // The desktop's media controls on the bus, for the application to serve.
    static LXAppDelegate::Environment withMediaControls(const test_support::PrivateSessionBus &bus) {
        LXAppDelegate::Environment environment;
        environment.mediaBus = [address = bus.address()] {
            return QDBusConnection::connectToBus(QString::fromStdString(address), "play-button-service");
        };
        return environment;
    }

    void click(const QWidget &widget) {
        const QPoint centre = widget.mapToGlobal(widget.rect().center());
        input.click(centre.x(), centre.y());
    }

    test_support::XTestInput input;
};

// The colour of the button's symbol: of its pixels, the one farthest from the background at its corner.
QColor symbolColour(const QImage &button) {
    const QImage image = button.convertToFormat(QImage::Format_RGB32);
    const QColor background = image.pixelColor(0, 0);
    QColor farthest = background;
    int distance = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            const int d = std::abs(colour.red() - background.red()) + std::abs(colour.green() - background.green()) +
                          std::abs(colour.blue() - background.blue());
            if (d > distance) {
                distance = d;
                farthest = colour;
            }
        }
    }
    return farthest;
}

// How far the symbol stands out from the button's background, in lightness (0 to 255).
int symbolContrast(const QImage &button) {
    return std::abs(symbolColour(button).lightness() -
                    button.convertToFormat(QImage::Format_RGB32).pixelColor(0, 0).lightness());
}

// Launched with a library of two tracks and nothing selected, the play button comes up enabled, and drawn so,
// with no input at all: the album grid can play its default. One click on it then plays the first track, as the
// now-playing state tells too. It used to come up disabled until some input: the first click only enabled it.
// The button before the click is left as play-button-at-launch.png.
TEST_F(PlayButton, AtLaunchItIsDrawnEnabledAndOneClickPlaysTheFirstTrack) {
    ASSERT_TRUE(input.isOpen());
    importIntoLibrary({"one.wav", "two.wav"});
    ASSERT_FALSE(HasFatalFailure());

    bool enabledWithoutInput = false;
    QImage beforeClick;
    QImage toolbarBeforeClick;
    std::optional<LXPlayableItem> played;
    std::int64_t first = 0;
    bool buttonOn = false;
    bool nowPlayingCentreTellsPlaying = false;
    runApplication([&] {
        appkit::Window *window = firstWindowShown();
        ASSERT_NE(window, nullptr);
        LXPlaybackControlsToolbarItem *controls = playbackControls(*window);
        ASSERT_NE(controls, nullptr);
        const std::shared_ptr<LXPlayer> player =
            delegate->windowControllers().front()->library()->playerController()->player();
        first = trackOfFile("one.wav");
        const std::shared_ptr<LXAlbumViewController> albums = albumGrid(*window);
        ASSERT_NE(albums, nullptr);
        EXPECT_TRUE(albums->collectionView()->selectionIndexPaths().empty());
        ASSERT_TRUE(player->isStopped());

        enabledWithoutInput = test_support::runUntil([&] { return controls->playButton()->isEnabled(); }, 10s);
        ASSERT_TRUE(test_support::runUntilIdle());
        beforeClick = controls->playButton()->grab().toImage();
        toolbarBeforeClick = window->toolbar()->qtoolbar()->grab().toImage();

        click(*controls->playButton());
        ASSERT_TRUE(test_support::runUntil([&] { return player->isPlaying() && player->nowPlaying(); }, 10s))
            << "one click on play played nothing";
        played = player->nowPlaying();
        nowPlayingCentreTellsPlaying = test_support::runUntil([] {
            return mediaplayer::MPNowPlayingInfoCenter::defaultCenter().playbackState() ==
                   mediaplayer::MPNowPlayingPlaybackState::playing;
        });
        ASSERT_TRUE(test_support::runUntil(
            [&] { return controls->playButton()->state() == appkit::ControlStateValue::on; }, 10s));
        buttonOn = true;
        player->stop();
    });

    test_support::saveTestArtefact(toolbarBeforeClick, "play-button-at-launch");
    EXPECT_TRUE(enabledWithoutInput) << "the play button stayed disabled until some input";
    EXPECT_GE(symbolContrast(beforeClick), 128) << "the play button was not drawn enabled";
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ(played->track, first);
    EXPECT_TRUE(nowPlayingCentreTellsPlaying);
    EXPECT_TRUE(buttonOn);
}

// With the library's only file gone, a click on play fails at once (the error is shown), the player staying
// stopped: the click had turned the push-on/push-off button on, and it is turned off again and drawn in the text
// colour rather than the highlight's, although no playback-state change was announced. It used to stay drawn
// highlighted until the next action. The button after the failure is left as play-button-after-failed-play.png.
TEST_F(PlayButton, APlayThatFailsAtOnceLeavesItOffAndUnhighlighted) {
    ASSERT_TRUE(input.isOpen());
    importIntoLibrary({"gone.wav"});
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::remove(folder.path() / "music" / "gone.wav");

    QImage afterFailure;
    QImage toolbarAfterFailure;
    appkit::ControlStateValue state = appkit::ControlStateValue::mixed;
    QColor highlight;
    runApplication([&] {
        appkit::Window *window = firstWindowShown();
        ASSERT_NE(window, nullptr);
        LXPlaybackControlsToolbarItem *controls = playbackControls(*window);
        ASSERT_NE(controls, nullptr);
        const std::shared_ptr<LXPlayer> player =
            delegate->windowControllers().front()->library()->playerController()->player();
        ASSERT_TRUE(test_support::runUntil([&] { return controls->playButton()->isEnabled(); }, 10s));
        highlight = appkit::Color::controlAccentColor().resolved(controls->playButton());

        appkit::TestAnswers::answerNext({});
        const std::size_t presented = appkit::TestAnswers::presentations().size();
        click(*controls->playButton());
        ASSERT_TRUE(
            test_support::runUntil([&] { return appkit::TestAnswers::presentations().size() > presented; }, 10s))
            << "the failed play showed no error";
        // The input's own validation and whatever the failure queued have run.
        test_support::XTestInput::pause(300ms);
        ASSERT_TRUE(test_support::runUntilIdle());
        EXPECT_TRUE(player->isStopped());
        state = controls->playButton()->state();
        afterFailure = controls->playButton()->grab().toImage();
        toolbarAfterFailure = window->toolbar()->qtoolbar()->grab().toImage();
    });
    appkit::TestAnswers::reset();

    test_support::saveTestArtefact(toolbarAfterFailure, "play-button-after-failed-play");
    EXPECT_EQ(state, appkit::ControlStateValue::off);
    const QColor symbol = symbolColour(afterFailure);
    EXPECT_LT(symbol.hsvSaturation(), 64) << "the symbol is drawn in " << symbol.name().toStdString()
                                          << ", the highlight is " << highlight.name().toStdString();
}

// The application's alerts on the screen: its visible dialogs titled with the message.
int alertsShown(const std::string &message) {
    int shown = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) != nullptr && widget->isVisible() &&
            widget->windowTitle().toStdString() == message)
            ++shown;
    }
    return shown;
}

// Clicks play, which fails, and waits until the alert that says why is on the screen (as a sheet on the window
// or not).
void PlayButton::clickPlayThatFails(appkit::Window &window, bool asSheet, ShownAlert &shown) {
    LXPlaybackControlsToolbarItem *controls = playbackControls(window);
    ASSERT_NE(controls, nullptr);
    ASSERT_TRUE(test_support::runUntil([&] { return controls->playButton()->isEnabled(); }, 10s));
    shown.presentedBefore = appkit::TestAnswers::presentations().size();
    click(*controls->playButton());
    awaitAlert(window, asSheet, shown);
}

// Waits until the failure presented after `shown.presentedBefore` shows its alert, active, on the screen.
void PlayButton::awaitAlert(appkit::Window &window, bool asSheet, ShownAlert &shown) {
    ASSERT_TRUE(test_support::runUntil(
        [&] { return appkit::TestAnswers::presentations().size() > shown.presentedBefore; }, 10s))
        << "the failed play showed no error";
    EXPECT_EQ(appkit::TestAnswers::presentations().back().asSheet, asSheet);
    shown.message = appkit::TestAnswers::presentations().back().messageText;
    ASSERT_TRUE(test_support::runUntil([&] {
        QWidget *active = QApplication::activeWindow();
        return alertsShown(shown.message) == 1 && active != nullptr && active != &window && isFramed(active);
    })) << "the alert is not on the screen";
    shown.alert = QApplication::activeWindow();
}

// Answers the alert with its button, which gives the window back.
void PlayButton::answer(const ShownAlert &shown, appkit::Window &window) {
    auto *ok = shown.alert->findChild<appkit::Button *>();
    ASSERT_NE(ok, nullptr);
    click(*ok);
    EXPECT_TRUE(test_support::runUntil([&] { return alertsShown(shown.message) == 0; }));
    EXPECT_TRUE(test_support::runUntil([&] { return QApplication::activeWindow() == &window; }))
        << "the answered alert did not give the window back";
}

// Clicks play, which fails; while the alert that says why is on the screen (as a sheet on the window or not),
// two more clicks on play, a second and a half apart as a person retries, reach nothing: no second alert shows.
// `failAgain` makes a play that got through fail as the first did. The alert is answered with its button.
void PlayButton::expectRetriesWhileTheAlertShowsReachNothing(appkit::Window &window, bool asSheet,
                                                             const std::function<void()> &failAgain) {
    ShownAlert shown;
    clickPlayThatFails(window, asSheet, shown);
    ASSERT_FALSE(HasFatalFailure());
    failAgain();

    for (int retry = 1; retry <= 2; ++retry) {
        SCOPED_TRACE("retry " + std::to_string(retry));
        click(*playbackControls(window)->playButton());
        test_support::XTestInput::pause(1500ms);
        ASSERT_TRUE(test_support::runUntilIdle());
        EXPECT_EQ(appkit::TestAnswers::presentations().size(), shown.presentedBefore + 1);
        EXPECT_EQ(alertsShown(shown.message), 1);
    }
    answer(shown, window);
}

// Calls a method of the media controls' player interface from a connection of its own, as a desktop applet
// does, and waits for the answer: whether the command succeeded.
bool callMediaControls(const std::string &busAddress, const char *method) {
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(busAddress), "play-button-client");
    const QDBusPendingCall call = client.asyncCall(QDBusMessage::createMethodCall(
        QLatin1String(mediaplayer::MPRISService::serviceName), QLatin1String(mediaplayer::MPRISService::objectPath),
        QLatin1String(mediaplayer::MPRISService::playerInterface), QLatin1String(method)));
    EXPECT_TRUE(test_support::runUntil([&] { return call.isFinished(); })) << method << " was not answered";
    return call.isFinished() && call.reply().type() == QDBusMessage::ReplyMessage;
}

// Clicks play, which fails; while the alert that says why is on the screen (as a sheet on the window or not),
// the media controls' Play, Play again and PlayPause, each of which would fail as the click did, are refused and
// show no second alert: media keys and desktop applets reach the application where no click or key does. Once
// the alert is answered, a Play from the media controls acts as before: it fails again and its alert shows.
// `failAgain` makes a play that got through fail as the first did.
void PlayButton::expectRemotePlaysWhileTheAlertShowsAreRefused(appkit::Window &window, bool asSheet,
                                                               const std::function<void()> &failAgain,
                                                               const std::string &busAddress) {
    ShownAlert shown;
    clickPlayThatFails(window, asSheet, shown);
    ASSERT_FALSE(HasFatalFailure());

    for (const char *method : {"Play", "Play", "PlayPause"}) {
        SCOPED_TRACE(method);
        failAgain();
        EXPECT_FALSE(callMediaControls(busAddress, method)) << "the command was not refused";
        // What the command may have queued has run.
        test_support::XTestInput::pause(500ms);
        ASSERT_TRUE(test_support::runUntilIdle());
        EXPECT_EQ(appkit::TestAnswers::presentations().size(), shown.presentedBefore + 1);
        EXPECT_EQ(alertsShown(shown.message), 1);
    }
    answer(shown, window);
    ASSERT_FALSE(HasFatalFailure());

    failAgain();
    ShownAlert again;
    again.presentedBefore = appkit::TestAnswers::presentations().size();
    EXPECT_TRUE(callMediaControls(busAddress, "Play"));
    awaitAlert(window, asSheet, again);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(again.message, shown.message);
    answer(again, window);
}

// With the first track's file gone, a click on play (which plays the album grid's default) fails, and the
// application presents the error in an alert that holds all its input until answered: further clicks on play
// show no second alert over it. Each click used to stack one more identical alert.
TEST_F(PlayButton, WhileTheAlertOfAFailedPlayShowsFurtherClicksOnPlayShowNoSecondAlert) {
    ASSERT_TRUE(input.isOpen());
    importIntoLibrary({"a-gone.wav", "b-here.wav"});
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::remove(folder.path() / "music" / "a-gone.wav");

    runApplication([&] {
        appkit::Window *window = firstWindowShown();
        ASSERT_NE(window, nullptr);
        expectRetriesWhileTheAlertShowsReachNothing(*window, false, [] {});
        EXPECT_TRUE(delegate->windowControllers().front()->library()->playerController()->player()->isStopped());
    });
    appkit::TestAnswers::reset();
}

// With a track loaded and the output device refusing to start, a click on play fails, and the error shows as a
// sheet on the window, which holds the window's input until answered: further clicks on play, each of which
// would fail as the first, show no second alert.
TEST_F(PlayButton, WhileTheSheetOfAFailedStartShowsFurtherClicksOnPlayShowNoSecondAlert) {
    ASSERT_TRUE(input.isOpen());
    importIntoLibrary({"one.wav"});
    ASSERT_FALSE(HasFatalFailure());

    runApplication([&] {
        appkit::Window *window = firstWindowShown();
        ASSERT_NE(window, nullptr);
        const std::shared_ptr<LXPlayer> player =
            delegate->windowControllers().front()->library()->playerController()->player();
        player->enqueue(LXPlayableItem{trackOfFile("one.wav"), LXTrackContainerType::none()}, false);
        ASSERT_TRUE(test_support::runUntil([&] { return player->isReady(); }));
        const auto failStart = [] { outputDevice()->failNextStart(kAudioDevicePermissionsError); };
        failStart();
        expectRetriesWhileTheAlertShowsReachNothing(*window, true, failStart);
        outputDevice()->failNextStart(noErr);
        player->stop();
    });
    appkit::TestAnswers::reset();
}

// With the first track's file gone, a click on play (which plays the album grid's default) fails and its alert
// shows, holding all the application's input back; the media controls' plays while it shows are refused and show
// no second alert. Each used to stack one more identical alert, to be answered in turn.
TEST_F(PlayButton, WhileTheAlertOfAFailedPlayShowsTheMediaControlsPlaysAreRefused) {
    ASSERT_TRUE(input.isOpen());
    test_support::PrivateSessionBus bus;
    SKIP_WITHOUT_SESSION_BUS(bus);
    importIntoLibrary({"a-gone.wav", "b-here.wav"});
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::remove(folder.path() / "music" / "a-gone.wav");

    runApplication(
        [&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            expectRemotePlaysWhileTheAlertShowsAreRefused(
                *window, false, [] {}, bus.address());
            EXPECT_TRUE(delegate->windowControllers().front()->library()->playerController()->player()->isStopped());
        },
        {}, withMediaControls(bus));
    QDBusConnection::disconnectFromBus("play-button-client");
    QDBusConnection::disconnectFromBus("play-button-service");
    appkit::TestAnswers::reset();
}

// With a track loaded and the output device refusing to start, a click on play fails and its error shows as a
// sheet on the window; the media controls' plays while it shows, each of which would fail as the click did, are
// refused and show no second sheet.
TEST_F(PlayButton, WhileTheSheetOfAFailedStartShowsTheMediaControlsPlaysAreRefused) {
    ASSERT_TRUE(input.isOpen());
    test_support::PrivateSessionBus bus;
    SKIP_WITHOUT_SESSION_BUS(bus);
    importIntoLibrary({"one.wav"});
    ASSERT_FALSE(HasFatalFailure());

    runApplication(
        [&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            const std::shared_ptr<LXPlayer> player =
                delegate->windowControllers().front()->library()->playerController()->player();
            player->enqueue(LXPlayableItem{trackOfFile("one.wav"), LXTrackContainerType::none()}, false);
            ASSERT_TRUE(test_support::runUntil([&] { return player->isReady(); }));
            const auto failStart = [] { outputDevice()->failNextStart(kAudioDevicePermissionsError); };
            failStart();
            expectRemotePlaysWhileTheAlertShowsAreRefused(*window, true, failStart, bus.address());
            outputDevice()->failNextStart(noErr);
            player->stop();
        },
        {}, withMediaControls(bus));
    QDBusConnection::disconnectFromBus("play-button-client");
    QDBusConnection::disconnectFromBus("play-button-service");
    appkit::TestAnswers::reset();
}

} // namespace
} // namespace desktop_tests
