/*
 * Tests the notification centre against the fake server on a private session bus. The tests cover
 * the Notify arguments it sends, how it replaces a shown notification per identifier until that
 * notification closes, body escaping that depends on the server's capabilities, and the errors its
 * completion gets when no server or no bus is there. Each fixture test connects the centre under
 * its own connection name and creates the centre only on first use, so a test can start a server
 * before it. TearDown destroys the centre, the server and the connection in that order, then drops
 * the named connection.
 */
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include "tests/platform/usernotifications/FakeNotificationServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/UITest.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace usernotifications_tests {
namespace {

using test_support::FakeNotificationServer;
using usernotifications::UNNotificationRequest;
using usernotifications::UNUserNotificationCenter;

// A centre on its own connection to a private bus, with or without a notification server there.
class UNUserNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SESSION_BUS(bus);
        // The name lets TearDown disconnect this connection once the object has been destroyed.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("centre")));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override {
        // Destroyed in the reverse order of creation; the named connection is dropped from the
        // registry only after all three are gone.
        center.reset();
        server.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("centre"));
    }

    void startServer(QStringList capabilities) {
        server = std::make_unique<FakeNotificationServer>(bus.address(), std::move(capabilities));
        ASSERT_TRUE(server->isRegistered());
    }
    // Because the centre is created on first use, a test can start a server first, and a test that
    // resets the centre gets a fresh one on the next call.
    UNUserNotificationCenter &theCenter() {
        if (!center)
            center = std::make_unique<UNUserNotificationCenter>(*connection);
        return *center;
    }

    // Adds the request and turns the event loop (the fake server answers in it) until the completion
    // comes; answers its error.
    foundation::NSErrorPtr add(const std::string &identifier, const std::string &title, const std::string &body) {
        // The outcome and its mutex are shared pointers captured by the completion, so they stay
        // valid whenever it runs; the mutex guards the completion's write against this thread's
        // reads.
        auto outcome = std::make_shared<std::optional<foundation::NSErrorPtr>>();
        auto mutex = std::make_shared<std::mutex>();
        theCenter().addNotificationRequest(UNNotificationRequest{identifier, {title, body}},
                                           [outcome, mutex](const foundation::NSErrorPtr &error) {
                                               std::lock_guard guard(*mutex);
                                               *outcome = error;
                                           });
        EXPECT_TRUE(test_support::runUntil([&] {
            std::lock_guard guard(*mutex);
            return outcome->has_value();
        }));
        std::lock_guard guard(*mutex);
        // If runUntil gave up, the outcome is still empty and nullptr comes back; the EXPECT above
        // has already recorded the failure.
        return outcome->value_or(nullptr);
    }

    test_support::PrivateSessionBus bus;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<UNUserNotificationCenter> center;
};

TEST_F(UNUserNotificationCenterTest, NotifyCarriesTheApplicationAndTheContent) {
    startServer({QStringLiteral("body")});
    // Only the summary and body come from the request; the app name, icon, desktop-entry hint,
    // empty actions and a timeout of -1 are set by the centre.
    ASSERT_EQ(add("12", "Song", "Artist"), nullptr);
    const std::vector<FakeNotificationServer::Notify> sent = server->notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].appName, "Lyrafon");
    EXPECT_EQ(sent[0].replacesId, 0u);
    EXPECT_EQ(sent[0].appIcon, "org.lyrafon.Lyrafon");
    EXPECT_EQ(sent[0].summary, "Song");
    EXPECT_EQ(sent[0].body, "Artist");
    EXPECT_TRUE(sent[0].actions.isEmpty());
    EXPECT_EQ(sent[0].hints.size(), 1);
    EXPECT_EQ(sent[0].hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.lyrafon.Lyrafon"));
    EXPECT_EQ(sent[0].expireTimeout, -1);
}

TEST_F(UNUserNotificationCenterTest, ARequestReplacesTheShownOneOfItsIdentifierUntilItCloses) {
    startServer({QStringLiteral("body")});
    ASSERT_EQ(add("7", "First", "A"), nullptr);  // id 1
    ASSERT_EQ(add("8", "Other", "B"), nullptr);  // id 2
    ASSERT_EQ(add("7", "Second", "A"), nullptr); // replaces 1, gets id 3
    // Closes id 3, the id that the second request for "7" received, not id 1, which that request
    // replaced.
    server->close(3);
    // The centre hears the closing in the event loop; a request made after it replaces nothing. Another
    // identifier's notification stays replaceable.
    ASSERT_TRUE(test_support::runUntil([&] { return !theCenter().isShown("7"); }));
    EXPECT_TRUE(theCenter().isShown("8"));
    ASSERT_EQ(add("7", "Third", "A"), nullptr);
    ASSERT_EQ(add("8", "Other again", "B"), nullptr);
    const std::vector<FakeNotificationServer::Notify> sent = server->notifications();
    // The sends were ids 1 to 3 before the close and ids 4 and 5 after it.
    ASSERT_EQ(sent.size(), 5u);
    // The third request for "7" came after its notification closed, so it replaces nothing; "8"
    // again replaces its id 2.
    EXPECT_EQ(sent[3].replacesId, 0u);
    EXPECT_EQ(sent[0].replacesId, 0u);
    EXPECT_EQ(sent[1].replacesId, 0u);
    EXPECT_EQ(sent[2].replacesId, 1u);
    EXPECT_EQ(sent.back().summary, "Other again");
    EXPECT_EQ(sent.back().replacesId, 2u);
}

// Servers that interpret markup in bodies get it escaped; others get the text as it is. The summary is
// plain text everywhere.
TEST_F(UNUserNotificationCenterTest, BodiesAreEscapedOnlyForServersThatReadMarkup) {
    struct Case {
        QStringList capabilities;
        std::string expectedBody;
    };
    const Case cases[] = {
        {{QStringLiteral("body"), QStringLiteral("body-markup")}, "Tom &amp; Jerry &lt;b&gt;"},
        {{QStringLiteral("body")}, "Tom & Jerry <b>"},
    };
    for (const Case &c : cases) {
        // Tags any failure with the capability list, so the two cases can be told apart.
        SCOPED_TRACE(c.capabilities.join(QLatin1Char(',')).toStdString());
        // A fresh centre and server for each case, so the ids and the capability count start again
        // from scratch.
        center.reset();
        server.reset();
        startServer(c.capabilities);
        ASSERT_EQ(add("1", "Rock & <i>Roll</i>", "Tom & Jerry <b>"), nullptr);
        ASSERT_EQ(add("2", "Again", "Tom & Jerry <b>"), nullptr);
        const std::vector<FakeNotificationServer::Notify> sent = server->notifications();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].summary, "Rock & <i>Roll</i>");
        EXPECT_EQ(sent[0].body, c.expectedBody);
        EXPECT_EQ(sent[1].body, c.expectedBody);
        // Two requests but one GetCapabilities call: the centre asks once and reuses the answer.
        EXPECT_EQ(server->capabilityQueries(), 1);
    }
}

TEST_F(UNUserNotificationCenterTest, WithoutAServerTheCompletionGetsTheBusError) {
    // No server was started, so the bus itself answers the Notify with an error.
    const foundation::NSErrorPtr error = add("1", "Song", "Artist");
    ASSERT_NE(error, nullptr);
    const std::optional<foundation::Value> name = error->userInfoValue("DBusErrorName");
    ASSERT_TRUE(name && name->asString());
    EXPECT_EQ(*name->asString(), "org.freedesktop.DBus.Error.ServiceUnknown");
    // The description contains the D-Bus error name followed by a colon and a space.
    EXPECT_NE(error->localizedDescription().find("org.freedesktop.DBus.Error.ServiceUnknown: "), std::string::npos);
}

// A bus path that does not exist gives a connection that never connects, so the request fails
// without any bus.
TEST(UNUserNotificationCenterWithoutBus, TheCompletionGetsAnError) {
    // The UI test main keeps the process away from the session bus.
    UNUserNotificationCenter center(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")));
    auto outcome = std::make_shared<std::optional<foundation::NSErrorPtr>>();
    auto mutex = std::make_shared<std::mutex>();
    center.addNotificationRequest(UNNotificationRequest{"1", {"Song", "Artist"}},
                                  [outcome, mutex](const foundation::NSErrorPtr &error) {
                                      std::lock_guard guard(*mutex);
                                      *outcome = error;
                                  });
    // An ASSERT here, because value() below requires the optional to hold a value.
    ASSERT_TRUE(test_support::runUntil([&] {
        std::lock_guard guard(*mutex);
        return outcome->has_value();
    }));
    std::lock_guard guard(*mutex);
    EXPECT_NE(outcome->value(), nullptr);
    // Drops the named connection so that later tests can reuse the name.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

TEST(UNUserNotificationCenterMarkup, EscapesTheThreeMarkupCharacters) {
    // Only &, < and > are replaced; both quote characters pass through, and the empty string stays
    // empty.
    EXPECT_EQ(UNUserNotificationCenter::escapeMarkup("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
    EXPECT_EQ(UNUserNotificationCenter::escapeMarkup(""), "");
}

} // namespace
} // namespace usernotifications_tests
