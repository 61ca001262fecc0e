#include "tests/app/menus/ShellFixture.h"

#include "platform/mediaplayer/MPNowPlayingInfoCenter.h"
#include "platform/mediaplayer/MPRISService.h"

#include "tests/support/DBusSignalRecorder.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/PulseTestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace shell_tests;
using mediaplayer::MPRISService;

const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// What a client of the media controls knows: the playback status and the track id, as read or as changed.
struct Shown {
    QString status;
    QString track;

    // Takes in what the properties say of either; the others are left as they were.
    void merge(const QVariantMap &properties) {
        if (properties.contains(QStringLiteral("PlaybackStatus")))
            status = properties.value(QStringLiteral("PlaybackStatus")).toString();
        if (properties.contains(QStringLiteral("Metadata")))
            track = qdbus_cast<QVariantMap>(properties.value(QStringLiteral("Metadata")))
                        .value(QStringLiteral("mpris:trackid"))
                        .value<QDBusObjectPath>()
                        .path();
    }
    bool playsNoTrack() const { return status != QStringLiteral("Stopped") && track == noTrack; }
    std::string description() const { return status.toStdString() + " " + track.toStdString(); }
};

// The program with its media controls on a bus of the test's own and its players on the private sound
// server's default sink; the tracks last two seconds.
class MPRISEndOfList : public ShellTest {
protected:
    // The server is made, and its address set, before the device layer's first use.
    static void SetUpTestSuite() {
        pulse_tests::Server();
        ShellTest::SetUpTestSuite();
    }

    static void TearDownTestSuite() {
        if (pulse_tests::Server().isRunning()) {
            pulse_tests::Server().stop();
            pulse_tests::WaitForStandardSinks(false);
        }
        ShellTest::TearDownTestSuite();
    }

    void SetUp() override {
        SKIP_WITHOUT_SESSION_BUS(bus);
        ShellTest::SetUp();
        if (HasFatalFailure())
            return;
        START_PULSEAUDIO_OR_SKIP();
        ASSERT_TRUE(pulse_tests::WaitForStandardSinks(true));
        const auto sink = pulse_tests::DeviceWithUID("lyrafon_a");
        ASSERT_TRUE(sink);
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(sink->objectID());
        for (const GeneratedTrack &track : generatedTracks()) {
            const std::filesystem::path path = music / track.fileName();
            audio_fixtures::WriteFile(path,
                                      audio_fixtures::WAVEFile(audio_fixtures::Signal(16000, 1, 16), 1, 16, 8000));
            ASSERT_TRUE(retagFile(path, track.title, track.artist, track.album, track.number)) << track.title;
        }
        LXAppDelegate::Environment environment;
        environment.collection = collection;
        environment.startSQLite = [] {};
        environment.mediaBus = [this] {
            return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "end-of-list-service");
        };
        delegate = std::make_shared<app_tests::TestAppDelegate>(supportFolder, std::move(environment));
    }

    void TearDown() override {
        ShellTest::TearDown();
        QDBusConnection::disconnectFromBus("end-of-list-service");
        QDBusConnection::disconnectFromBus("end-of-list-client");
    }

    test_support::PrivateSessionBus bus;
};

// The last item of the sequence ends while the output still plays it out: the player names no track before it
// tells that it stopped. The media controls go from Playing with that track straight to Stopped: neither a
// client that follows every PropertiesChanged signal nor one that reads the properties meanwhile ever sees
// Playing (or Paused) with no track.
TEST_F(MPRISEndOfList, TheEndOfTheLastItemGoesStraightToStopped) {
    runWithLibrary([&] {
        showTracks();
        QDBusConnection client =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "end-of-list-client");
        test_support::DBusSignalRecorder recorder;
        ASSERT_TRUE(client.connect(QString(), QLatin1String(MPRISService::objectPath),
                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"), &recorder, SLOT(record(QDBusMessage))));
        const auto getAll = [&] {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QLatin1String(MPRISService::serviceName), QLatin1String(MPRISService::objectPath),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
            message << QLatin1String(MPRISService::playerInterface);
            return client.asyncCall(message);
        };
        Shown followed;
        {
            const QDBusPendingCall first = getAll();
            ASSERT_TRUE(test_support::runUntil([&] { return first.isFinished(); }));
            followed.merge(qdbus_cast<QVariantMap>(first.reply().arguments().value(0)));
        }
        ASSERT_EQ(followed.description(), "Stopped " + noTrack.toStdString());

        const std::int64_t last = shownTracks().back();
        const QString lastTrack = QStringLiteral("/org/lyrafon/Lyrafon/track/%1").arg(last);
        selectRows(appkit::IndexSet{rowOf(last)});
        ASSERT_TRUE(choose("Controls", "playSelection:"));

        // Read again as soon as each answer is in, until the player has stopped and said so.
        LXPlayer &player = *library->playerController()->player();
        std::vector<std::string> read;
        std::optional<QDBusPendingCall> reading = getAll();
        bool played = false;
        bool started = false;
        bool stoppedTold = false;
        EXPECT_TRUE(test_support::runUntil(
            [&] {
                if (!reading->isFinished())
                    return false;
                Shown now;
                now.merge(qdbus_cast<QVariantMap>(reading->reply().arguments().value(0)));
                read.push_back(now.description());
                EXPECT_FALSE(now.playsNoTrack()) << "read " << now.description();
                played = played || (now.status == QStringLiteral("Playing") && now.track == lastTrack);
                if (stoppedTold)
                    return true;
                // A read sent after the stop was told ends the wait.
                started = started || player.isPlaying();
                stoppedTold = started && player.isStopped() &&
                              mediaplayer::MPNowPlayingInfoCenter::defaultCenter().playbackState() ==
                                  mediaplayer::MPNowPlayingPlaybackState::stopped;
                reading = getAll();
                return false;
            },
            std::chrono::seconds(30)))
            << "the player never played the track to its end and stopped";
        EXPECT_TRUE(played) << "never read as Playing " << lastTrack.toStdString();
        EXPECT_EQ(read.back(), "Stopped " + noTrack.toStdString());

        // Every change told, in order, as a client takes them in, up to the stop.
        const Shown before = followed;
        std::vector<Shown> told;
        const auto follow = [&] {
            told.clear();
            Shown state = before;
            for (const QDBusMessage &message : recorder.messages) {
                state.merge(qdbus_cast<QVariantMap>(message.arguments().value(1)));
                told.push_back(state);
            }
        };
        const auto toldPlaying = [&] {
            return std::any_of(told.begin(), told.end(), [&](const Shown &state) {
                return state.status == QStringLiteral("Playing") && state.track == lastTrack;
            });
        };
        EXPECT_TRUE(test_support::runUntil([&] {
            follow();
            return toldPlaying() && told.back().description() == "Stopped " + noTrack.toStdString();
        })) << "the signals never told Playing "
            << lastTrack.toStdString() << " and then Stopped";
        for (const Shown &state : told)
            EXPECT_FALSE(state.playsNoTrack()) << "told " << state.description();
    });
}

} // namespace
