/*
 * Tests the manager that turns the player's playback notifications into desktop notifications.
 * Each test posts the player's notifications itself on the default centre; the manager looks the
 * track up in the collection and sends a request through the current user-notification centre,
 * which talks over a private session bus to a fake server that records every request. The fixture
 * must install that centre before making the manager, and tear down in reverse: manager, pending
 * database work, centre, server, then the connection. The tests check titles, bodies, replacement
 * ids, markup escaping and what is logged when the server, the item or the query is missing.
 */
#include "app/LXNotificationManager.h"

#include "library/LXCollection.h"
#include "library/LXPlayableItem.h"

#include "playback/player/LXPlayerNotifications.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include "tests/library/support/LibraryFixture.h"
#include "tests/platform/usernotifications/FakeNotificationServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/UITest.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace app_notifications_tests {
namespace {

using test_support::FakeNotificationServer;
using usernotifications::UNUserNotificationCenter;

// The collection's notification manager on a fresh library, with the process's notification centre on a
// private bus where the test may start a notification server of its own. The player's notifications are
// posted by the test.
class NotificationManagerTest : public CollectionTest {
protected:
    void SetUp() override {
        // Skips before the collection is made, so a machine without a session bus builds no
        // library.
        SKIP_WITHOUT_SESSION_BUS(bus);
        CollectionTest::SetUp();
        // The connection is named so that TearDown can disconnect the same one by name once the
        // pointer is gone.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("manager-centre")));
        ASSERT_TRUE(connection->isConnected());
        // Every notification the manager sends goes through this centre, so onto the private bus.
        UNUserNotificationCenter::setCurrentNotificationCenter(std::make_shared<UNUserNotificationCenter>(*connection));
        manager = std::make_unique<LXNotificationManager>(collection);
    }
    void TearDown() override {
        manager.reset();
        // An empty sync waits for queued lookups to finish, so none still runs while the centre
        // and server are torn down.
        if (collection->databaseQueue())
            collection->databaseQueue()->sync([](vantordb::Database &) {});
        UNUserNotificationCenter::setCurrentNotificationCenter(nullptr);
        server.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("manager-centre"));
    }

    // Only "body" by default: the server does not announce markup, so bodies are sent as written.
    void startServer(QStringList capabilities = {QStringLiteral("body")}) {
        server = std::make_unique<FakeNotificationServer>(bus.address(), std::move(capabilities));
        ASSERT_TRUE(server->isRegistered());
    }
    std::int64_t addTrack(const TrackSpec &spec) {
        std::int64_t track = 0;
        write([&](vantordb::Database &db) { track = insertTrack(db, spec); });
        return track;
    }
    // Wraps the track in a playable item with no container, under the given key, as the player
    // would post it.
    static void post(const std::string &name, const std::string &key, std::int64_t track) {
        foundation::NotificationCenter::defaultCenter().post(
            name, nullptr,
            foundation::Dictionary{{key, foundation::Value::object(std::make_shared<const LXPlayableItem>(
                                             LXPlayableItem{track, LXTrackContainerType::none()}))}});
    }
    static void started(std::int64_t track) { post(LXPlayerPlaybackStarted(), LXPlayableItemKey(), track); }
    // Turns the event loop (the fake server answers in it) until it has recorded the number of requests.
    std::vector<FakeNotificationServer::Notify> waitForNotifications(std::size_t count) {
        // Waits for at least the count, so callers can assert the exact size and catch requests
        // beyond it.
        EXPECT_TRUE(test_support::runUntil([&] { return server->notifications().size() >= count; }));
        return server->notifications();
    }

    test_support::PrivateSessionBus bus;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<LXNotificationManager> manager;
};

TEST_F(NotificationManagerTest, EachStartShowsTheTitleAndArtistWithFallbacksForWhatIsMissing) {
    startServer();
    struct Case {
        TrackSpec track;
        std::string title;
        std::string body;
    };
    // A title of nullopt falls back to "Unknown Track" and an empty artist to "Unknown Artist", as
    // the second and third cases expect.
    const Case cases[] = {
        {{.url = "file:///a.flac", .title = "Song", .artist = "Artist"}, "Song", "Artist"},
        {{.url = "file:///b.flac", .title = std::nullopt, .artist = "Artist"}, "Unknown Track", "Artist"},
        {{.url = "file:///c.flac", .title = "Song", .artist = ""}, "Song", "Unknown Artist"},
    };
    std::size_t shown = 0;
    // The server lives across cases, so its list grows by one per case and the last request is the
    // case's own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track.url);
        started(addTrack(c.track));
        const std::vector<FakeNotificationServer::Notify> sent = waitForNotifications(++shown);
        ASSERT_EQ(sent.size(), shown);
        EXPECT_EQ(sent.back().summary, c.title);
        EXPECT_EQ(sent.back().body, c.body);
        EXPECT_EQ(sent.back().appName, "Lyrafon");
    }
}

TEST_F(NotificationManagerTest, TheSameTrackAgainReplacesItsNotificationAndADeletedOneShowsNothing) {
    startServer();
    const std::int64_t track = addTrack({.url = "file:///a.flac", .title = "Song", .artist = "A"});
    const std::int64_t gone = addTrack({.url = "file:///b.flac", .title = "Gone", .artist = "B"});
    // Deleting it before the start means its lookup finds no row and no request is sent.
    write([&](vantordb::Database &db) { LXCollection::deleteTracks({gone}, db); });
    started(track);
    // Requests are made in the order of the notifications: the deleted track's would come before the last.
    started(gone);
    // The same track again, by way of the now-playing key: its request should carry the first
    // notification's id, 1, rather than 0.
    post(LXPlayerNowPlayingChanged(), LXNowPlayingKey(), track);
    const std::vector<FakeNotificationServer::Notify> sent = waitForNotifications(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].replacesId, 0u);
    EXPECT_EQ(sent[1].summary, "Song");
    EXPECT_EQ(sent[1].replacesId, 1u);
}

TEST_F(NotificationManagerTest, StoppingShowsAndLogsNothingAndAMissingItemIsAFault) {
    startServer();
    const oslog::CaptureSink log;
    // An empty now-playing value is a stop: it must show and log nothing.
    foundation::NotificationCenter::defaultCenter().post(
        LXPlayerNowPlayingChanged(), nullptr, foundation::Dictionary{{LXNowPlayingKey(), foundation::Value()}});
    // A start without the item key is the one fault expected in the log.
    foundation::NotificationCenter::defaultCenter().post(LXPlayerPlaybackStarted(), nullptr, foundation::Dictionary{});
    // A start after the fault still shows, so the manager keeps working after a bad notification.
    started(addTrack({.url = "file:///a.flac", .title = "After", .artist = "A"}));
    const std::vector<FakeNotificationServer::Notify> sent = waitForNotifications(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].summary, "After");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(log.contains(oslog::Level::fault, "Missing LXPlayableItemKey in LXPlayerPlaybackStarted notification"));
}

// An artist's name goes to markup-reading servers escaped, to others as it is.
TEST_F(NotificationManagerTest, ArtistNamesNeverBecomeMarkup) {
    const struct {
        QStringList capabilities;
        std::string body;
    } cases[] = {{{QStringLiteral("body"), QStringLiteral("body-markup")}, "Tom &amp; Jerry &lt;b&gt;"},
                 {{QStringLiteral("body")}, "Tom & Jerry <b>"}};
    const std::int64_t track = addTrack({.url = "file:///a.flac", .title = "Cat & Mouse", .artist = "Tom & Jerry <b>"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // A new centre and a new server for each case, so only that case's capabilities are known
        // and the request count restarts at one.
        UNUserNotificationCenter::setCurrentNotificationCenter(std::make_shared<UNUserNotificationCenter>(*connection));
        server.reset();
        startServer(c.capabilities);
        started(track);
        const std::vector<FakeNotificationServer::Notify> sent = waitForNotifications(1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].summary, "Cat & Mouse");
        EXPECT_EQ(sent[0].body, c.body);
    }
}

// No server is started, so no one owns the notification service on the private bus and the bus
// answers ServiceUnknown.
TEST_F(NotificationManagerTest, WithoutAServerTheErrorIsLogged) {
    const oslog::CaptureSink log;
    started(addTrack({.url = "file:///a.flac", .title = "Song", .artist = "A"}));
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.level == oslog::Level::error && entry.message.starts_with("Error adding user notification: ") &&
               entry.message.find("org.freedesktop.DBus.Error.ServiceUnknown") != std::string::npos;
    }));
}

TEST_F(NotificationManagerTest, AFailingQueryIsLoggedAndShowsNothing) {
    startServer();
    const oslog::CaptureSink log;
    const std::int64_t track = addTrack({.url = "file:///a.flac", .title = "Song", .artist = "A"});
    collection->databaseQueue()->sync(
        [](vantordb::Database &db) { db.execute("ALTER TABLE track RENAME COLUMN artist_name TO artist_gone;"); });
    started(track);
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.level == oslog::Level::error && entry.message.starts_with("Error retrieving track information: ");
    }));
    // The empty sync and the idle event loop let any late request arrive before the server is
    // checked for none.
    collection->databaseQueue()->sync([](vantordb::Database &) {});
    test_support::runUntilIdle();
    EXPECT_TRUE(server->notifications().empty());
}

TEST(NotificationManagerFactory, TheCollectionMakesItsManagerWhenItOpens) {
    LXNotificationManager::install();
    TemporaryDirectory directory;
    const auto collection = std::make_shared<LXCollection>();
    collection->open(directory.url("Library.sqlite"));
    EXPECT_NE(collection->notificationManager(), nullptr);
    LXCollection::setNotificationManagerFactory({});
}

} // namespace
} // namespace app_notifications_tests
