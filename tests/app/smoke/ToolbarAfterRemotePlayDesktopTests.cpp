// The toolbar and the Touch Bar model as playback started from the desktop's media controls leaves them: no
// input event reaches the application, only the player's announcements.

#include "app/LXNowPlayingToolbarItem.h"
#include "app/LXPlaybackControlsToolbarItem.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/mediaplayer/MPRISService.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/XTestInput.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QToolBar>

#include <chrono>
#include <map>
#include <set>
#include <string>

namespace desktop_tests {
namespace {

using mediaplayer::MPRISService;

// The interval of the application's throttled Touch Bar validation.
constexpr auto validationInterval = std::chrono::milliseconds(200);

// What the controls that follow the player show: whether the toolbar's previous, next and now-playing buttons
// and the Touch Bar's fast-forward item are enabled, and whether the Touch Bar's play/pause item shows pause.
// (The Touch Bar's rewind item stays disabled on an album's first seconds: there is nothing before them.)
std::map<std::string, bool> playerControls(LXLibraryWindowController &controller) {
    std::map<std::string, bool> shown;
    for (const std::shared_ptr<appkit::ToolbarItem> &item : controller.window()->toolbar()->items()) {
        if (auto *controls = dynamic_cast<LXPlaybackControlsToolbarItem *>(item.get())) {
            shown["toolbar previous"] = controls->previousButton()->isEnabled();
            shown["toolbar next"] = controls->nextButton()->isEnabled();
        } else if (auto *nowPlaying = dynamic_cast<LXNowPlayingToolbarItem *>(item.get())) {
            shown["toolbar now playing"] = nowPlaying->button()->isEnabled();
        }
    }
    const std::shared_ptr<appkit::TouchBar> touchBar = controller.touchBar();
    if (auto *fastForward = dynamic_cast<appkit::ButtonTouchBarItem *>(
            touchBar->itemForIdentifier(LXLibraryWindowController::fastForwardItemIdentifier()).get()))
        shown["touch bar fast forward"] = fastForward->isEnabled();
    if (auto *playPause = dynamic_cast<appkit::ButtonTouchBarItem *>(
            touchBar->itemForIdentifier(LXLibraryWindowController::playPauseItemIdentifier()).get()))
        shown["touch bar shows pause"] =
            playPause->image() ==
            appkit::Image::named(appkit::ImageName::touchBarPauseTemplate).value_or(appkit::Image());
    return shown;
}

using ToolbarAfterRemotePlay = DesktopApplicationTest;

// Play from the media controls (MPRIS on a bus of the test's own) with the player stopped: the window's album of
// two tracks plays, and once the validation interval has passed after the last of the player's announcements
// reached the main thread, previous, next and now playing are enabled, fast forward too, and play/pause shows
// pause. They used to stay as they were until the pointer passed over the toolbar. The toolbar is left as
// toolbar-after-remote-play.png.
TEST_F(ToolbarAfterRemotePlay, PlayerControlsFollowWithinTheValidationIntervalOfTheAnnouncements) {
    test_support::PrivateSessionBus bus;
    SKIP_WITHOUT_SESSION_BUS(bus);
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music);
    const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(44100 * 30, 2, 16), 2, 16, 44100);
    audio_fixtures::WriteFile(music / "one.wav", wave);
    audio_fixtures::WriteFile(music / "two.wav", wave);
    LXAppDelegate::Environment environment;
    environment.mediaBus = [&] {
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "toolbar-service");
    };

    std::map<std::string, bool> stopped;
    std::map<std::string, bool> afterAnnouncements;
    QImage toolbarImage;
    runApplication(
        [&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            const std::shared_ptr<LXLibraryWindowController> controller = delegate->windowControllers().front();
            const std::shared_ptr<LXPlayer> player = controller->library()->playerController()->player();
            ASSERT_TRUE(test_support::runUntil([&] {
                return collection->databaseQueue()->sync([](vantordb::Database &db) {
                    return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>();
                }) == 2;
            }));
            // As after any earlier input event: the toolbar and the Touch Bar show the stopped player.
            appkit::Application::shared().validator().updateNow();
            test_support::XTestInput::pause(2 * validationInterval);
            ASSERT_TRUE(test_support::runUntilIdle());
            stopped = playerControls(*controller);

            // The announcements reach the main thread as the window's own observers' do: asynchronously, after
            // theirs, which were registered first.
            std::set<std::string> announced;
            QElapsedTimer sinceLastAnnouncement;
            std::vector<foundation::ObserverToken> observers;
            for (const std::string &name : {LXPlayerPlaybackStateChanged(), LXPlayerNowPlayingChanged()}) {
                observers.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                    name, player.get(), [&, name](const foundation::Notification &) {
                        dispatch::DispatchQueue::main()->async([&, name] {
                            announced.insert(name);
                            sinceLastAnnouncement.start();
                        });
                    }));
            }

            QDBusConnection client =
                QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "toolbar-client");
            const QDBusPendingCall play = client.asyncCall(QDBusMessage::createMethodCall(
                QLatin1String(MPRISService::serviceName), QLatin1String(MPRISService::objectPath),
                QLatin1String(MPRISService::playerInterface), QStringLiteral("Play")));
            ASSERT_TRUE(test_support::runUntil([&] {
                return play.isFinished() && announced.size() == 2 && player->isPlaying() && player->nowPlaying();
            })) << "the window's album did not start playing";
            test_support::XTestInput::pause(validationInterval -
                                            std::chrono::milliseconds(sinceLastAnnouncement.elapsed()));
            // What fell due by then has run.
            ASSERT_TRUE(test_support::runUntilIdle());
            afterAnnouncements = playerControls(*controller);

            if (auto *bar = window->findChild<QToolBar *>())
                toolbarImage = bar->grab().toImage();
            observers.clear();
            QDBusConnection::disconnectFromBus("toolbar-client");
        },
        {foundation::URL::fileURL(music.string(), true)}, std::move(environment));
    QDBusConnection::disconnectFromBus("toolbar-service");

    test_support::saveTestArtefact(toolbarImage, "toolbar-after-remote-play");
    std::map<std::string, bool> shownStopped{{"toolbar previous", false},
                                             {"toolbar next", false},
                                             {"toolbar now playing", false},
                                             {"touch bar fast forward", false},
                                             {"touch bar shows pause", false}};
    EXPECT_EQ(stopped, shownStopped);
    std::map<std::string, bool> shownPlaying = shownStopped;
    for (auto &[name, value] : shownPlaying)
        value = true;
    EXPECT_EQ(afterAnnouncements, shownPlaying);
}

} // namespace
} // namespace desktop_tests
