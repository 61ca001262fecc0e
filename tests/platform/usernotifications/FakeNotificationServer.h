/*
 * Stands up a D-Bus virtual object on its own named connection, so notification tests can see what
 * a client sends and what it gets back. The constructor registers the object path and then claims
 * the service name; the destructor releases both and then drops the named connection.
 * handleMessage picks on the member name: it either counts a capability query and replies with the
 * stored list, or records a Notify and replies with the next id. The accessors return copies under
 * the same mutex, and close emits the closing signal for an id.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <string>
#include <vector>

namespace test_support {

// A notification server of our own on a private bus: org.freedesktop.Notifications answering
// GetCapabilities with the capabilities the test chose and Notify with ids 1, 2, 3, ..., recording every
// Notify. It answers in the main thread, so a test turns the event loop while it waits.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    // One recorded Notify call, its fields in the order handleMessage reads the eight arguments.
    struct Notify {
        std::string appName;
        unsigned int replacesId = 0;
        std::string appIcon;
        std::string summary;
        std::string body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    // Every instance uses the same connection name, which the destructor disconnects, so the tests
    // keep one server alive at a time and reset the old one before starting another.
    FakeNotificationServer(const std::string &busAddress, QStringList capabilities)
        : connection_(QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                                    QStringLiteral("fake-notification-server"))),
          capabilities_(std::move(capabilities)) {
        connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
        // This is false if the name could not be claimed; tests assert it before anything is sent.
        registered_ = connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~FakeNotificationServer() override {
        connection_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
    }

    bool isRegistered() const { return registered_; }

    // Returns a copy, so the caller can look at it while the event loop keeps delivering Notify
    // calls.
    std::vector<Notify> notifications() const {
        std::lock_guard guard(mutex_);
        return notifications_;
    }
    int capabilityQueries() const {
        std::lock_guard guard(mutex_);
        return capabilityQueries_;
    }

    // Tells the clients that the notification was closed (reason 2: dismissed by the user).
    void close(unsigned int id) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        // The signal carries the id and then the reason, both as unsigned integers.
        signal << id << 2u;
        connection_.send(signal);
    }

    QString introspect(const QString &) const override { return {}; }

    // Returning true marks the message as answered here; false is returned only for members other
    // than the two handled ones.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            {
                std::lock_guard guard(mutex_);
                ++capabilityQueries_;
            }
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (message.member() != QLatin1String("Notify"))
            return false;
        const QList<QVariant> arguments = message.arguments();
        // A Notify with the wrong argument count gets an InvalidArgs error reply, is not recorded
        // and takes no id.
        if (arguments.size() != 8) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("eight arguments")));
            return true;
        }
        Notify notify;
        notify.appName = arguments[0].toString().toStdString();
        notify.replacesId = arguments[1].toUInt();
        notify.appIcon = arguments[2].toString().toStdString();
        notify.summary = arguments[3].toString().toStdString();
        notify.body = arguments[4].toString().toStdString();
        notify.actions = arguments[5].toStringList();
        // The hints map arrives as a D-Bus argument, so qdbus_cast converts it to a QVariantMap.
        notify.hints = qdbus_cast<QVariantMap>(arguments[6]);
        notify.expireTimeout = arguments[7].toInt();
        unsigned int id = 0;
        {
            std::lock_guard guard(mutex_);
            notifications_.push_back(notify);
            // Recording and numbering under one lock keeps the nth recorded notification paired
            // with id n.
            id = ++lastId_;
        }
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }

private:
    QDBusConnection connection_;
    QStringList capabilities_;
    bool registered_ = false;
    mutable std::mutex mutex_;
    std::vector<Notify> notifications_;
    int capabilityQueries_ = 0;
    unsigned int lastId_ = 0;
};

} // namespace test_support
