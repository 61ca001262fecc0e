/*
 * Tests the MPRIS D-Bus service end to end on a private session bus. Two named connections are
 * opened to that bus: one hosts MPRISService over a FakeDelegate, and the other plays the part of
 * a desktop's media controls and records the Seeked and PropertiesChanged signals it receives.
 * Method calls and property writes must reach the shared MPRemoteCommandCenter commands, where
 * CommandRecorder installs handlers. Property reads come from the delegate and from
 * MPNowPlayingInfoCenter's playback state. Both centers are process-wide, so each recorder removes
 * its handler when it is destroyed, and TearDown resets the playback state to unknown.
 */
#include "platform/mediaplayer/MPNowPlayingInfoCenter.h"
#include "platform/mediaplayer/MPRISService.h"
#include "platform/mediaplayer/MPRemoteCommandCenter.h"
#include "tests/support/DBusSignalRecorder.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/UITest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace mediaplayer;

namespace {

// Answers the service's reads from public fields that a test may change between calls, and records
// raise, quit and enableShuffle calls by name in the order they arrive.
class FakeDelegate final : public MPRISDelegate {
public:
    void mprisRaise() override { calls.push_back("raise"); }
    void mprisQuit() override { calls.push_back("quit"); }
    void mprisEnableShuffle() override { calls.push_back("enableShuffle"); }
    MPRepeatType mprisRepeatType() const override { return repeatType; }
    bool mprisIsShuffling() const override { return shuffling; }
    double mprisPosition() const override { return position; }
    std::optional<double> mprisLength() const override { return length; }
    double mprisVolume() const override { return volume; }
    std::optional<std::int64_t> mprisTrackRowID() const override { return trackRowID; }

    std::vector<std::string> calls;
    // The property test expects these defaults: repeat all reads as Playlist, 12.25 s of position
    // reads as 12'250'000 µs, volume reads as 0.5, and row 42 gives the track path ending in
    // /track/42.
    MPRepeatType repeatType = MPRepeatType::all;
    bool shuffling = true;
    double position = 12.25;
    std::optional<double> length = 180.5;
    double volume = 0.5;
    std::optional<std::int64_t> trackRowID = 42;
};

// One command's deliveries, with the status its handler answers; the handler goes with the recorder.
struct CommandRecorder {
    // The handler records one number per event: the interval of a skip, the time of a position
    // change, the repeat or shuffle type as a number, or -1 for any other event. It then answers
    // with the current status.
    explicit CommandRecorder(MPRemoteCommand &command) : command(command) {
        target = command.addTargetWithHandler([this](const MPRemoteCommandEvent &event) {
            // Once any delivery has run off the application's main thread, this stays false.
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            if (auto *skip = dynamic_cast<const MPSkipIntervalCommandEvent *>(&event))
                values.push_back(skip->interval());
            else if (auto *position = dynamic_cast<const MPChangePlaybackPositionCommandEvent *>(&event))
                values.push_back(position->positionTime());
            else if (auto *repeat = dynamic_cast<const MPChangeRepeatModeCommandEvent *>(&event))
                values.push_back(static_cast<double>(repeat->repeatType()));
            else if (auto *shuffle = dynamic_cast<const MPChangeShuffleModeCommandEvent *>(&event))
                values.push_back(static_cast<double>(shuffle->shuffleType()));
            else
                values.push_back(-1);
            // status is read at each delivery, so a test can change the answer between calls.
            return status;
        });
    }
    // The handler captures this, so it must be removed before the recorder goes away. Recorders
    // are scoped per case, so handlers don't pile up on a shared command.
    ~CommandRecorder() { command.removeTarget(target); }

    MPRemoteCommand &command;
    // Stays 0 until addTargetWithHandler returns the handle that removeTarget needs.
    MPRemoteCommand::Target target = 0;
    MPRemoteCommandHandlerStatus status = MPRemoteCommandHandlerStatus::success;
    std::vector<double> values;
    bool onMainThread = true;
};

class MPRISServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a bus the connections stay unconnected and service stays null. Each test begins
        // with the bus check before it touches them.
        if (!bus.available())
            return;
        serviceSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "mpris-service");
        clientSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "mpris-client");
        // The service registers on serviceSide, and the tests reach it only through clientSide.
        service = std::make_unique<MPRISService>(serviceSide, delegate);
        // An empty service name subscribes to these signals from any sender, matched by object
        // path and interface. Seeked from the player interface and PropertiesChanged from the
        // Properties interface both land in signals.
        clientSide.connect(QString(), QLatin1String(MPRISService::objectPath),
                           QLatin1String(MPRISService::playerInterface), QStringLiteral("Seeked"), &signals,
                           SLOT(record(QDBusMessage)));
        clientSide.connect(QString(), QLatin1String(MPRISService::objectPath),
                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                           &signals, SLOT(record(QDBusMessage)));
    }
    void TearDown() override {
        // The service is destroyed before the connection it was built on is disconnected, and the
        // connection names are freed so the next test's SetUp can reuse them.
        service.reset();
        QDBusConnection::disconnectFromBus("mpris-service");
        QDBusConnection::disconnectFromBus("mpris-client");
        // The playback state lives in a process-wide center, so it is reset here, otherwise the
        // next test would start from this test's state.
        MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::unknown);
    }

    // Calls the service from the other connection and turns the event loop until the answer arrives, as a
    // desktop's media controls would call the running application.
    QDBusMessage call(const QString &interface, const QString &member, const QList<QVariant> &arguments = {}) {
        // Addressed by the service's well-known name, so the call travels through the bus to
        // whichever connection owns that name.
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(MPRISService::serviceName), QLatin1String(MPRISService::objectPath), interface, member);
        message.setArguments(arguments);
        // runUntil turns the event loop until the pending call finishes. The message is returned
        // whether it is a reply or an error, and each test checks its type.
        QDBusPendingCall pending = clientSide.asyncCall(message);
        EXPECT_TRUE(test_support::runUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QDBusMessage player(const QString &member, const QList<QVariant> &arguments = {}) {
        return call(QLatin1String(MPRISService::playerInterface), member, arguments);
    }
    QDBusMessage setProperty(const QString &name, const QVariant &value) {
        // Writes go through the Properties Set method, with the value wrapped in a QDBusVariant to
        // match its variant argument.
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {QLatin1String(MPRISService::playerInterface), name, QVariant::fromValue(QDBusVariant(value))});
    }
    QVariant getProperty(const QString &interface, const QString &name) {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // Get answers with a single variant, and unwrapping it gives the property's plain value. A
        // reply with no argument gives an invalid QVariant.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // The signals of that name received so far, waiting a little for the first one.
    std::vector<QDBusMessage> receivedSignals(const QString &member, std::size_t atLeast = 1) {
        // Filters on member name only, across both kinds of recorded signal.
        auto matching = [&] {
            std::vector<QDBusMessage> found;
            for (const QDBusMessage &message : signals.messages) {
                if (message.member() == member)
                    found.push_back(message);
            }
            return found;
        };
        // Waits up to 5 s for atLeast matches but ignores the result, so on timeout the caller
        // gets however many arrived and its own size check fails.
        test_support::runUntil([&] { return matching().size() >= atLeast; }, std::chrono::seconds(5));
        return matching();
    }

    test_support::PrivateSessionBus bus;
    // Built from an empty name, so each stays unconnected until SetUp assigns a real connection.
    QDBusConnection serviceSide{QString()};
    QDBusConnection clientSide{QString()};
    // A shared_ptr, so that a test can reset the fixture's copy. After that the service is
    // expected to answer as if it had no delegate, as the last test shows.
    std::shared_ptr<FakeDelegate> delegate = std::make_shared<FakeDelegate>();
    std::unique_ptr<MPRISService> service;
    test_support::DBusSignalRecorder signals;
};

// Each argument-free Player method must reach its own command exactly once, with a plain event
// recorded as -1, on the main thread, and must answer with a normal reply.
TEST_F(MPRISServiceTest, EachPlaybackMethodPerformsItsCommand) {
    SKIP_WITHOUT_SESSION_BUS(bus);
    ASSERT_TRUE(service->isRegistered());
    MPRemoteCommandCenter &center = MPRemoteCommandCenter::shared();
    const std::vector<std::pair<QString, MPRemoteCommand *>> cases{
        {"Play", &center.playCommand()},      {"Pause", &center.pauseCommand()},
        {"Stop", &center.stopCommand()},      {"PlayPause", &center.togglePlayPauseCommand()},
        {"Next", &center.nextTrackCommand()}, {"Previous", &center.previousTrackCommand()},
    };
    for (const auto &[member, command] : cases) {
        SCOPED_TRACE(member.toStdString());
        // A fresh recorder each iteration, so each command has a handler only while its own case
        // runs.
        CommandRecorder recorder(*command);
        const QDBusMessage reply = player(member);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(recorder.values, std::vector<double>{-1});
        EXPECT_TRUE(recorder.onMainThread);
    }
}

// Next answers Failed in three cases: with no handler, with a handler that reports failure, and
// with the command disabled. In the disabled case values still holds one entry, so the handler
// never ran.
TEST_F(MPRISServiceTest, AFailedOrUnhandledCommandAnswersFailed) {
    SKIP_WITHOUT_SESSION_BUS(bus);
    // No recorder exists yet, so nextTrackCommand has no handler at this point.
    QDBusMessage reply = player(QStringLiteral("Next"));
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));

    CommandRecorder recorder(MPRemoteCommandCenter::shared().nextTrackCommand());
    recorder.status = MPRemoteCommandHandlerStatus::commandFailed;
    reply = player(QStringLiteral("Next"));
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    EXPECT_EQ(recorder.values.size(), 1U);

    recorder.status = MPRemoteCommandHandlerStatus::success;
    recorder.command.setEnabled(false);
    reply = player(QStringLiteral("Next"));
    // Re-enabled at once, before any check: the command belongs to the shared center that every
    // later test uses.
    recorder.command.setEnabled(true);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    EXPECT_EQ(recorder.values.size(), 1U) << "a disabled command reaches no handler";
}

// Seek takes microseconds. An offset of +10'000'000 reaches skip forward as 10.0 s, and -2'500'000
// reaches skip backward as 2.5 s, so both commands receive a positive interval.
TEST_F(MPRISServiceTest, SeekSkipsByTheOffsetInEitherDirectionAndAnnouncesTheNewPosition) {
    SKIP_WITHOUT_SESSION_BUS(bus);
    MPRemoteCommandCenter &center = MPRemoteCommandCenter::shared();
    CommandRecorder forward(center.skipForwardCommand());
    CommandRecorder backward(center.skipBackwardCommand());
    EXPECT_EQ(player(QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(10'000'000))}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(player(QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(-2'500'000))}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(forward.values, std::vector<double>{10.0});
    EXPECT_EQ(backward.values, std::vector<double>{2.5});

    // Each seek emits one Seeked. The first carries the delegate's position, 12.25 s as 12'250'000
    // µs, because the fake's position never moves.
    const std::vector<QDBusMessage> seeked = receivedSignals(QStringLiteral("Seeked"), 2);
    ASSERT_EQ(seeked.size(), 2U);
    EXPECT_EQ(seeked[0].arguments().value(0).toLongLong(), 12'250'000);

    // A string where an int64 is expected is refused as InvalidArgs before any command runs, so
    // forward still holds one value.
    const QDBusMessage wrong = player(QStringLiteral("Seek"), {QStringLiteral("ten")});
    EXPECT_EQ(wrong.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(forward.values.size(), 1U);
}

// MPRIS asks a player to ignore a position for another track, before the track's start or past its end.
TEST_F(MPRISServiceTest, SetPositionActsOnlyForTheTrackPlayingAndAPositionWithinIt) {
    SKIP_WITHOUT_SESSION_BUS(bus);
    const QString playing = QStringLiteral("/org/lyrafon/Lyrafon/track/42");
    const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // performed lists the seconds the change-position handler must receive. An empty list means
    // the call still answers normally but no command runs.
    const struct {
        QString track;
        qlonglong position;
        std::optional<std::int64_t> trackRowID;
        std::optional<double> length;
        std::vector<double> performed;
    } cases[] = {
        {playing, 65'500'000, 42, 180.5, {65.5}},
        {playing, 0, 42, 180.5, {0.0}},
        {playing, 180'500'000, 42, 180.5, {180.5}},
        {playing, 180'500'001, 42, 180.5, {}},
        {playing, 3'600'000'000, 42, 180.5, {}},
        {playing, 3'600'000'000, 42, std::nullopt, {3600.0}},
        {playing, -1, 42, 180.5, {}},
        {QStringLiteral("/org/lyrafon/Lyrafon/track/7"), 1'000'000, 42, 180.5, {}},
        {noTrack, 0, std::nullopt, std::nullopt, {}},
    };
    // Worked cases: 65'500'000 µs becomes 65.5 s. 180'500'000 µs equals the 180.5 s length and is
    // accepted, while one microsecond more is not. With no length, even 3600 s passes. A negative
    // position, another track's path, and NoTrack with nothing playing are all ignored.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.track.toStdString() + " at " + std::to_string(c.position));
        CommandRecorder recorder(MPRemoteCommandCenter::shared().changePlaybackPositionCommand());
        // The delegate's row id decides which track path matches, and its length sets the upper
        // bound on the position.
        delegate->trackRowID = c.trackRowID;
        delegate->length = c.length;
        const QDBusMessage reply = player(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(c.track)),
                                                                          QVariant::fromValue(c.position)});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(recorder.values, c.performed);
    }
}

// LoopStatus None, Track and Playlist reach the repeat command as 0, 1 and 2, and any other name
// is InvalidArgs. Shuffle false reaches the shuffle command as 0, while true calls the delegate's
// enableShuffle hook instead.
TEST_F(MPRISServiceTest, LoopStatusAndShuffleWritesBecomeCommandsOrTheShuffleHook) {
    SKIP_WITHOUT_SESSION_BUS(bus);
    MPRemoteCommandCenter &center = MPRemoteCommandCenter::shared();
    CommandRecorder repeat(center.changeRepeatModeCommand());
    CommandRecorder shuffle(center.changeShuffleModeCommand());
    for (const QString &status : {QStringLiteral("None"), QStringLiteral("Track"), QStringLiteral("Playlist")})
        EXPECT_EQ(setProperty(QStringLiteral("LoopStatus"), status).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(setProperty(QStringLiteral("LoopStatus"), QStringLiteral("Album")).errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(repeat.values, (std::vector<double>{0, 1, 2}));

    EXPECT_EQ(setProperty(QStringLiteral("Shuffle"), false).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(setProperty(QStringLiteral("Shuffle"), true).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(shuffle.values, std::vector<double>{0});
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"enableShuffle"});

    // Volume writes are ignored: the window's volume is its own control.
    EXPECT_EQ(setProperty(QStringLiteral("Volume"), 0.1).type(), QDBusMessage::ReplyMessage);
    // The Volume read still gives the delegate's 0.5 after the 0.1 write.
    EXPECT_DOUBLE_EQ(getProperty(QLatin1String(MPRISService::playerInterface), QStringLiteral("Volume")).toDouble(),
                     0.5);
    // Only requires that some PropertiesChanged arrived, though it waits up to 5 s for a fourth.
    EXPECT_FALSE(receivedSignals(QStringLiteral("PropertiesChanged"), 4).empty());
}

TEST_F(MPRISServiceTest, PropertiesReadTheDelegateAndTheNowPlayingState) {
    SKIP_WITHOUT_SESSION_BUS(bus);
    const QString playerName = QLatin1String(MPRISService::playerInterface);
    // The playback state hasn't been set in this test, and it reads as Stopped.
    EXPECT_EQ(getProperty(playerName, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    // The delegate's repeat all reads as Playlist, and 12.25 s reads as 12'250'000 µs.
    EXPECT_EQ(getProperty(playerName, QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
    EXPECT_TRUE(getProperty(playerName, QStringLiteral("Shuffle")).toBool());
    EXPECT_EQ(getProperty(playerName, QStringLiteral("Position")).toLongLong(), 12'250'000);
    EXPECT_EQ(getProperty(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(),
              QStringLiteral("Lyrafon"));
    EXPECT_EQ(getProperty(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("DesktopEntry")).toString(),
              QStringLiteral("org.lyrafon.Lyrafon"));

    // a{sv} inside the variant arrives as a QDBusArgument.
    const auto trackID = [&] {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {playerName});
        const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        const QVariantMap metadata = qdbus_cast<QVariantMap>(all.value(QStringLiteral("Metadata")));
        // mpris:trackid is an object path built from the delegate's row id, or the NoTrack path
        // when the delegate has no row.
        return metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    };
    EXPECT_EQ(trackID(), QStringLiteral("/org/lyrafon/Lyrafon/track/42"));
    delegate->trackRowID.reset();
    EXPECT_EQ(trackID(), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // Restored so that the playing state below is announced with a track; without a track the
    // status would read Stopped.
    delegate->trackRowID = 42;

    MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::playing);
    const std::vector<QDBusMessage> changes = receivedSignals(QStringLiteral("PropertiesChanged"));
    ASSERT_FALSE(changes.empty());
    // Argument 1 of PropertiesChanged is the map of changed properties, and the latest signal must
    // carry Playing.
    const QVariantMap changed = qdbus_cast<QVariantMap>(changes.back().arguments().value(1));
    EXPECT_EQ(changed.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
}

// MPRIS has no playing without a track: whatever the now-playing state, no track reads and is told as Stopped,
// and a change of the state is told with the track, read once for both.
TEST_F(MPRISServiceTest, WithoutATrackTheStatusIsStoppedAndItIsToldWithTheTrack) {
    SKIP_WITHOUT_SESSION_BUS(bus);
    const QString playerName = QLatin1String(MPRISService::playerInterface);
    struct Case {
        MPNowPlayingPlaybackState state;
        std::optional<std::int64_t> track;
        QString status;
    };
    // Each state differs from the one before, so that each is told.
    const std::vector<Case> cases{
        {MPNowPlayingPlaybackState::playing, 42, QStringLiteral("Playing")},
        {MPNowPlayingPlaybackState::paused, 42, QStringLiteral("Paused")},
        {MPNowPlayingPlaybackState::interrupted, 7, QStringLiteral("Paused")},
        {MPNowPlayingPlaybackState::playing, std::nullopt, QStringLiteral("Stopped")},
        {MPNowPlayingPlaybackState::paused, std::nullopt, QStringLiteral("Stopped")},
        {MPNowPlayingPlaybackState::interrupted, std::nullopt, QStringLiteral("Stopped")},
        {MPNowPlayingPlaybackState::stopped, 42, QStringLiteral("Stopped")},
    };
    // Joins the status and the track id into one string, e.g. "Playing
    // /org/lyrafon/Lyrafon/track/42", in the same form the expected value uses.
    const auto statusAndTrack = [](const QVariantMap &properties) {
        return properties.value(QStringLiteral("PlaybackStatus")).toString().toStdString() + " " +
               qdbus_cast<QVariantMap>(properties.value(QStringLiteral("Metadata")))
                   .value(QStringLiteral("mpris:trackid"))
                   .value<QDBusObjectPath>()
                   .path()
                   .toStdString();
    };
    // Counts the signals expected so far: each row's state change adds exactly one, and that
    // signal must carry both the status and the track.
    std::size_t told = 0;
    for (const Case &c : cases) {
        const std::string expected = c.status.toStdString() + " " +
                                     (c.track ? "/org/lyrafon/Lyrafon/track/" + std::to_string(*c.track)
                                              : "/org/mpris/MediaPlayer2/TrackList/NoTrack");
        SCOPED_TRACE(expected);
        // The track is set before the state, so the signal for this change reads the new track.
        delegate->trackRowID = c.track;
        MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(c.state);
        EXPECT_EQ(getProperty(playerName, QStringLiteral("PlaybackStatus")).toString().toStdString(),
                  c.status.toStdString());
        const QDBusMessage all =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {playerName});
        EXPECT_EQ(statusAndTrack(qdbus_cast<QVariantMap>(all.arguments().value(0))), expected);

        // Waits for this row's signal, then checks the latest one rather than an earlier row's.
        const std::vector<QDBusMessage> changes = receivedSignals(QStringLiteral("PropertiesChanged"), ++told);
        ASSERT_EQ(changes.size(), told);
        EXPECT_EQ(statusAndTrack(qdbus_cast<QVariantMap>(changes.back().arguments().value(1))), expected);
    }
}

// Raise and Quit on the root interface reach the delegate in call order. Once the fixture's
// delegate is reset, Raise answers Failed.
TEST_F(MPRISServiceTest, RaiseAndQuitReachTheDelegateAndAGoneDelegateFails) {
    SKIP_WITHOUT_SESSION_BUS(bus);
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    EXPECT_EQ(call(root, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(root, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"raise", "quit"}));
    delegate.reset();
    EXPECT_EQ(call(root, QStringLiteral("Raise")).errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
}

} // namespace
