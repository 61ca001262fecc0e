/*
 * Checks that MPRIS calls on a private session bus reach the player through LXMPRISBridge. A
 * client connection calls methods and property Get and Set on the service, which is registered
 * from a second connection. The test turns the event loop until each pending reply finishes.
 * Commands are checked against what the main window's recording content controller received, and
 * reads against the state of the player controller. The other window has no library, so it must
 * receive nothing and read as nothing playing.
 */
#include "app/LXAppDelegate.h"
#include "app/LXMPRISBridge.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ApplicationDelegate.h"
#include "platform/appkit/Window.h"
#include "platform/mediaplayer/MPRISService.h"
#include "platform/mediaplayer/MPRemoteCommandCenter.h"
#include "tests/app/RemoteCommandRecording.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/UITest.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app_tests {
namespace {

using mediaplayer::MPRISService;

// A window library with its player controller on a virtual device, shown by the main window; a second
// window without a library behind it; the desktop's media controls of the process on a private bus, called
// from a second connection while the test turns the event loop.
class LXMPRISBridgeTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SESSION_BUS(bus);
        ControllerTest::SetUp();
        // Stops before commands are registered or the service is built when the base fixture has
        // already failed fatally.
        if (HasFatalFailure())
            return;
        LXAppDelegate::registerRemoteCommands();
        libraryContent->setLibrary(library);
        ASSERT_TRUE(test_support::activate(otherWindow->window()));
        // The main window is activated last so that it is the active window, which the bridge
        // follows. The reads test later activates the other window to switch which one the bridge
        // reads.
        ASSERT_TRUE(test_support::activate(mainWindow->window()));
        // Two separately named connections to the same private bus: one owns the service, the
        // other calls it as an outside client would. The names are used again in TearDown to
        // disconnect.
        serviceSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "bridge-service");
        clientSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "bridge-client");
        // The service shares the fixture's bridge. If registration fails, every call below would
        // get an error reply instead of reaching the bridge.
        service = std::make_unique<MPRISService>(serviceSide, bridge);
        ASSERT_TRUE(service->isRegistered());
    }

    void TearDown() override {
        // The service is destroyed while its connection still exists, and only then are both
        // connections dropped by name.
        service.reset();
        QDBusConnection::disconnectFromBus("bridge-service");
        QDBusConnection::disconnectFromBus("bridge-client");
        // The windows go later; their library goes now, before the player and its device.
        libraryContent->setLibrary(nullptr);
        mainWindow.reset();
        otherWindow.reset();
        if (library != nullptr)
            ControllerTest::TearDown();
    }

    // Sends without blocking and waits on runUntil, because the service lives in this process and
    // answers only while the event loop turns. On timeout an expectation fails and the unfinished
    // reply is returned. Callers check whether the reply is a reply or an error.
    QDBusMessage call(const QString &interface, const QString &member, const QList<QVariant> &arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(MPRISService::serviceName), QLatin1String(MPRISService::objectPath), interface, member);
        message.setArguments(arguments);
        const QDBusPendingCall pending = clientSide.asyncCall(message);
        EXPECT_TRUE(test_support::runUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QDBusMessage method(const QString &member, const QList<QVariant> &arguments = {}) {
        return call(QLatin1String(MPRISService::playerInterface), member, arguments);
    }
    // Goes through the standard Properties interface. The value is wrapped in QDBusVariant so it
    // travels as the variant argument that Set expects.
    QDBusMessage set(const QString &name, const QVariant &value) {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {QLatin1String(MPRISService::playerInterface), name, QVariant::fromValue(QDBusVariant(value))});
    }
    // A good reply carries the property as a variant in its first argument. On an error reply,
    // value(0) is an empty QVariant, so the caller sees an empty value after the failed
    // expectation.
    QVariant get(const QString &name) {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QLatin1String(MPRISService::playerInterface), name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // Metadata arrives as a string-to-variant map, and mpris:trackid holds an object path. A
    // missing key yields an empty path string.
    QString trackID() {
        return qdbus_cast<QVariantMap>(get(QStringLiteral("Metadata")))
            .value(QStringLiteral("mpris:trackid"))
            .value<QDBusObjectPath>()
            .path();
    }
    // Builds the object path the bridge uses as a track's MPRIS id, so that id 7 ends in track/7.
    static QString trackPath(std::int64_t track) { return QStringLiteral("/org/lyrafon/Lyrafon/track/%1").arg(track); }

    test_support::PrivateSessionBus bus;
    // Both connections start unconnected and are replaced in SetUp.
    QDBusConnection serviceSide{QString()};
    QDBusConnection clientSide{QString()};
    std::shared_ptr<LXMPRISBridge> bridge = std::make_shared<LXMPRISBridge>();
    std::unique_ptr<MPRISService> service;
    std::shared_ptr<RecordingContentController> libraryContent = std::make_shared<RecordingContentController>();
    std::shared_ptr<RecordingContentController> otherContent = std::make_shared<RecordingContentController>();
    // Both windows are built by member initializers, before SetUp runs.
    std::shared_ptr<appkit::WindowController> mainWindow = makeWindow(libraryContent);
    std::shared_ptr<appkit::WindowController> otherWindow = makeWindow(otherContent);
};

TEST_F(LXMPRISBridgeTest, MethodsAndPropertyWritesReachTheMainWindowWithTheirKindAndEvent) {
    controller->playTrack(a1);
    ASSERT_TRUE(waitUntilPlaying(item(a1)));
    mediaplayer::MPRemoteCommandCenter &center = mediaplayer::MPRemoteCommandCenter::shared();
    struct Case {
        std::string label;
        std::function<QDBusMessage()> send;
        ReceivedCommand expected;
    };
    // Each case gives the expected kind, command object and event value. Seek takes microseconds,
    // so 10'000'000 becomes a 10 s skip. SetPosition with 50'000 becomes 0.05 s. LoopStatus Track
    // maps to repeat mode 1, and Shuffle false maps to mode 0.
    const std::vector<Case> cases{
        {"Play", [&] { return method(QStringLiteral("Play")); }, {LXRemoteCommand::play, &center.playCommand(), {}}},
        {"PlayPause",
         [&] { return method(QStringLiteral("PlayPause")); },
         {LXRemoteCommand::togglePlayPause, &center.togglePlayPauseCommand(), {}}},
        {"Next",
         [&] { return method(QStringLiteral("Next")); },
         {LXRemoteCommand::nextTrack, &center.nextTrackCommand(), {}}},
        {"Seek 10 s",
         [&] { return method(QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(10'000'000))}); },
         {LXRemoteCommand::skipForward, &center.skipForwardCommand(), 10}},
        {"SetPosition 0.05 s",
         [&] {
             return method(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(trackPath(a1))),
                                                           QVariant::fromValue(qlonglong(50'000))});
         },
         {LXRemoteCommand::changePlaybackPosition, &center.changePlaybackPositionCommand(), 0.05}},
        {"LoopStatus Track",
         [&] { return set(QStringLiteral("LoopStatus"), QStringLiteral("Track")); },
         {LXRemoteCommand::changeRepeatMode, &center.changeRepeatModeCommand(), 1}},
        {"Shuffle false",
         [&] { return set(QStringLiteral("Shuffle"), false); },
         {LXRemoteCommand::changeShuffleMode, &center.changeShuffleModeCommand(), 0}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.label);
        // Cleared on every case so that each case must deliver exactly one command and nothing
        // more.
        libraryContent->received.clear();
        const QDBusMessage reply = entry.send();
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(libraryContent->received, std::vector<ReceivedCommand>{entry.expected});
    }

    // A position past the end of the track playing, which the player knows, reaches no one.
    const std::optional<double> length = player->totalTime();
    ASSERT_TRUE(length.has_value());
    libraryContent->received.clear();
    EXPECT_EQ(method(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(trackPath(a1))),
                                                     QVariant::fromValue(std::llround(*length * 1e6) + 1)})
                  .type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(libraryContent->received.empty());

    // Shuffle switched on is no command: the window's content controller does it.
    libraryContent->received.clear();
    EXPECT_EQ(set(QStringLiteral("Shuffle"), true).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(libraryContent->enableShuffleCount, 1);
    EXPECT_TRUE(libraryContent->received.empty());

    // A failing handler becomes the standard Failed error on the bus. The command is still
    // delivered once before that.
    libraryContent->status = mediaplayer::MPRemoteCommandHandlerStatus::commandFailed;
    EXPECT_EQ(method(QStringLiteral("Play")).errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    EXPECT_EQ(libraryContent->received.size(), 1U);

    // The other window is never the main window here, so none of the calls above may reach it.
    EXPECT_TRUE(otherContent->received.empty());
    EXPECT_EQ(otherContent->enableShuffleCount, 0);
}

TEST_F(LXMPRISBridgeTest, ReadsFollowTheMainWindowsPlayerController) {
    controller->playTrack(a1);
    ASSERT_TRUE(waitUntilPlaying(item(a1)));
    // Repeat one must read as Track, and after the change below, repeat all must read as Playlist.
    // The volume read back is the player's digital volume.
    controller->setRepeatMode(LXPlayerRepeatMode::one);
    controller->setShuffling(true);
    player->setDigitalVolume(0.25F);
    EXPECT_EQ(get(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Track"));
    EXPECT_TRUE(get(QStringLiteral("Shuffle")).toBool());
    EXPECT_DOUBLE_EQ(get(QStringLiteral("Volume")).toDouble(), 0.25);
    EXPECT_EQ(trackID(), trackPath(a1));

    controller->setRepeatMode(LXPlayerRepeatMode::all);
    controller->setShuffling(false);
    EXPECT_EQ(get(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
    EXPECT_FALSE(get(QStringLiteral("Shuffle")).toBool());

    // A main window without a library reads as nothing playing.
    ASSERT_TRUE(test_support::activate(otherWindow->window()));
    EXPECT_EQ(get(QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
    EXPECT_FALSE(get(QStringLiteral("Shuffle")).toBool());
    EXPECT_EQ(get(QStringLiteral("Volume")).toDouble(), 0.0);
    EXPECT_EQ(get(QStringLiteral("Position")).toLongLong(), 0);
    EXPECT_EQ(trackID(), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
}

TEST_F(LXMPRISBridgeTest, RaiseBringsBackTheMainWindowOfAnInactiveApplicationAndQuitAsksTheDelegate) {
    // Moves activation to another widget so that Raise has to bring the main window back. The
    // widget is kept alive until the test ends.
    const std::unique_ptr<QWidget> elsewhere = deactivateApplication();
    ASSERT_NE(elsewhere, nullptr);
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    EXPECT_EQ(call(root, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    // The reply can arrive before the window is activated, so the test waits on the event loop
    // instead of checking at once.
    EXPECT_TRUE(test_support::runUntil([&] { return QApplication::activeWindow() == mainWindow->window(); }));

    // Counts how often the application is asked to quit, and cancels so that the test process
    // keeps running.
    struct QuitRecorder : appkit::ApplicationDelegate {
        int asked = 0;
        appkit::TerminateReply applicationShouldTerminate() override {
            ++asked;
            return appkit::TerminateReply::cancel;
        }
    };
    const auto delegate = std::make_shared<QuitRecorder>();
    appkit::Application::shared().setDelegate(delegate);
    EXPECT_EQ(call(root, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    // Quit is answered before the delegate is asked, so the count is awaited rather than read
    // straight after the reply.
    EXPECT_TRUE(test_support::runUntil([&] { return delegate->asked == 1; }));
    // Clears the local recorder from the shared application so that it does not outlive this test.
    appkit::Application::shared().setDelegate(nullptr);
}

} // namespace
} // namespace app_tests
