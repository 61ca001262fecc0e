#include "app/LXAppDelegate.h"
#include "app/LXMPRISBridge.h"
#include "tests/app/LXLibraryViewControllerFixture.h"
#include "tests/app/RemoteCommandRecording.h"

#include "platform/mediaplayer/MPRISService.h"
#include "tests/support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace app_tests {
namespace {

using mediaplayer::MPRISService;

// Two library windows, each with its library view controller over a library of its own (the same
// collection), the second one active last and so the main window; the desktop's media controls on a
// private bus, called from a second connection while the test turns the event loop.
class RemoteCommandsEndToEnd : public LibraryViewTest {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SESSION_BUS(bus);
        LibraryViewTest::SetUp();
        if (HasFatalFailure())
            return;
        LXAppDelegate::registerRemoteCommands();
        // The second window's library gets a player controller of its own, as every window's does.
        LXPlayerController::installFactory();
        otherLibrary = LXLibrary::create(collection);
        LXLibrary::setPlayerControllerFactory(nullptr);
        ASSERT_NE(otherLibrary->playerController(), nullptr);
        otherContent =
            appkit::InterfaceRegistry::shared().instantiate<LXLibraryViewController>("LXLibraryViewController");
        otherContent->setLibrary(otherLibrary);
        otherWindow = makeWindow(otherContent);
        mainWindow = makeWindow(viewController);
        ASSERT_TRUE(test_support::activate(otherWindow->window()));
        ASSERT_TRUE(test_support::activate(mainWindow->window()));
        ASSERT_EQ(LXMainWindowContentViewController(), viewController);
        serviceSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "end-to-end-service");
        clientSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "end-to-end-client");
        service = std::make_unique<MPRISService>(serviceSide, bridge);
        ASSERT_TRUE(service->isRegistered());
    }

    void TearDown() override {
        service.reset();
        QDBusConnection::disconnectFromBus("end-to-end-service");
        QDBusConnection::disconnectFromBus("end-to-end-client");
        mainWindow.reset();
        otherWindow.reset();
        otherContent.reset();
        test_support::runUntilIdle();
        if (otherLibrary != nullptr && otherLibrary->playerController() != nullptr) {
            std::shared_ptr<LXPlayer> otherPlayer = otherLibrary->playerController()->player();
            otherLibrary.reset();
            playback_tests::release(otherPlayer);
        }
        if (viewController != nullptr)
            LibraryViewTest::TearDown();
    }

    QDBusMessage call(const QString &interface, const QString &member, const QList<QVariant> &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(MPRISService::serviceName), QLatin1String(MPRISService::objectPath), interface, member);
        message.setArguments(arguments);
        const QDBusPendingCall pending = clientSide.asyncCall(message);
        EXPECT_TRUE(test_support::runUntil([&] { return pending.isFinished(); }));
        const QDBusMessage reply = pending.reply();
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << member.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }
    void method(const QString &member, const QList<QVariant> &arguments = {}) {
        call(QLatin1String(MPRISService::playerInterface), member, arguments);
    }
    void set(const QString &name, const QVariant &value) {
        call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
             {QLatin1String(MPRISService::playerInterface), name, QVariant::fromValue(QDBusVariant(value))});
    }

    // The main window's player paused on the track, which lasts the seconds.
    void pauseOn(std::int64_t track, double seconds) {
        giveLongFile(track, seconds);
        controller->playTrack(track);
        waitUntilPlaying();
        player->pause();
        waitUntil(KMRAudioPlayerPlaybackState::paused);
    }

    test_support::PrivateSessionBus bus;
    QDBusConnection serviceSide{QString()};
    QDBusConnection clientSide{QString()};
    std::shared_ptr<LXMPRISBridge> bridge = std::make_shared<LXMPRISBridge>();
    std::unique_ptr<MPRISService> service;
    std::shared_ptr<LXLibrary> otherLibrary;
    std::shared_ptr<LXLibraryViewController> otherContent;
    std::shared_ptr<appkit::WindowController> mainWindow;
    std::shared_ptr<appkit::WindowController> otherWindow;
};

TEST_F(RemoteCommandsEndToEnd, PlayPausePlaysTheMainWindowsPlayerOnly) {
    pauseOn(a1, 2);
    // With nothing loaded the other window would hand a play on to its browser.
    auto otherAlbums = std::dynamic_pointer_cast<FakeSplitBrowser>(otherContent->children().at(0));
    ASSERT_NE(otherAlbums, nullptr);
    otherAlbums->list->playsDefault = true;

    method(QStringLiteral("PlayPause"));
    EXPECT_TRUE(playback_tests::eventually([&] { return player->isPlaying(); }));
    EXPECT_EQ(player->nowPlaying(), item(a1));
    EXPECT_TRUE(otherLibrary->playerController()->player()->isStopped());
    EXPECT_EQ(otherAlbums->list->defaultPlays, 0);
}

TEST_F(RemoteCommandsEndToEnd, LoopStatusPlaylistSetsRepeatAll) {
    set(QStringLiteral("LoopStatus"), QStringLiteral("Playlist"));
    EXPECT_EQ(controller->repeatMode(), LXPlayerRepeatMode::all);
    EXPECT_TRUE(controller->playSequenceNeedsUpdating());
    EXPECT_EQ(otherLibrary->playerController()->repeatMode(), LXPlayerRepeatMode::off);
}

TEST_F(RemoteCommandsEndToEnd, SeekMovesOnAndSetPositionSeeksToATimeWithinTheTrack) {
    pauseOn(g1, 70);
    // A pending seek shows its target at once; the decoder may read a little past it before the next look.
    const double before = now();
    method(QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(10'000'000))});
    EXPECT_GE(now(), before + 10);
    EXPECT_LT(now(), before + 11);

    method(QStringLiteral("SetPosition"),
           {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/lyrafon/Lyrafon/track/%1").arg(g1))),
            QVariant::fromValue(qlonglong(65'500'000))});
    EXPECT_GE(now(), 65.5);
    EXPECT_LT(now(), 66.5);

    // Past the end: ignored, where the seek would end the track and go on to the next.
    method(QStringLiteral("SetPosition"),
           {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/lyrafon/Lyrafon/track/%1").arg(g1))),
            QVariant::fromValue(qlonglong(70'000'001))});
    test_support::runUntilIdle();
    EXPECT_EQ(player->nowPlaying(), item(g1));
    EXPECT_GE(now(), 65.5);
    EXPECT_LT(now(), 66.5);
}

} // namespace
} // namespace app_tests
