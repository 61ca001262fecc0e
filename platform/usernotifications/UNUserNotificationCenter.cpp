/*
 * Posts desktop notifications through the freedesktop Notifications service on a D-Bus connection.
 * addNotificationRequest queues each request on the centre's dispatch queue, where deliver makes
 * blocking Notify calls and records the server's id under the request's identifier; a later
 * request with that identifier replaces the shown notification, and the NotificationClosed signal,
 * heard on the main thread, drops the record. A process-wide current centre is made on the session
 * bus on first use unless one was set.
 */
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace usernotifications {

namespace {

constexpr char service[] = "org.freedesktop.Notifications";
constexpr char path[] = "/org/freedesktop/Notifications";
constexpr char interface[] = "org.freedesktop.Notifications";
// Sent both as the app icon and as the desktop-entry hint of every Notify call.
constexpr char desktopEntry[] = "org.lyrafon.Lyrafon";

// Allocated and never freed, so the mutex and the current centre outlive static destructors that
// might still reach them during exit.
std::mutex &currentMutex() {
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<UNUserNotificationCenter> &current() {
    static auto *center = new std::shared_ptr<UNUserNotificationCenter>;
    return *center;
}

// Every D-Bus failure becomes an error of errorDomain with code 0, whose description reads "name:
// message" and which also keeps both parts under their own keys.
foundation::NSErrorPtr errorOf(const QString &errorName, const QString &errorMessage) {
    const std::string name = errorName.toStdString();
    const std::string message = errorMessage.toStdString();
    return foundation::NSError::make(UNUserNotificationCenter::errorDomain, 0,
                                     {{foundation::NSLocalizedDescriptionKey, name + ": " + message},
                                      {"DBusErrorName", name},
                                      {"DBusErrorMessage", message}});
}

} // namespace

// Hears the server's NotificationClosed signal for the centre.
class UNUserNotificationCenter::SignalReceiver : public QObject {
    Q_OBJECT
public:
    explicit SignalReceiver(UNUserNotificationCenter &center) : center_(center) {}

public Q_SLOTS:
    void notificationClosed(const QDBusMessage &message) { center_.notificationClosed(message); }

private:
    UNUserNotificationCenter &center_;
};

std::shared_ptr<UNUserNotificationCenter> UNUserNotificationCenter::currentNotificationCenter() {
    std::lock_guard guard(currentMutex());
    // Created under the mutex, so racing first callers share one centre; after
    // setCurrentNotificationCenter(nullptr) the next call makes a new one.
    if (!current())
        current() = std::make_shared<UNUserNotificationCenter>(QDBusConnection::sessionBus());
    return current();
}

void UNUserNotificationCenter::setCurrentNotificationCenter(std::shared_ptr<UNUserNotificationCenter> center) {
    std::lock_guard guard(currentMutex());
    // The previous centre is destroyed once its last owner lets go, and its destructor waits for
    // its queued requests.
    current() = std::move(center);
}

UNUserNotificationCenter::UNUserNotificationCenter(QDBusConnection connection)
    : connection_(std::move(connection)),
      queue_(dispatch::DispatchQueue::create("org.lyrafon.Lyrafon.UserNotifications")),
      receiver_(std::make_unique<SignalReceiver>(*this)) {
    // The signal is delivered in the receiver's thread, which must turn an event loop: the main thread,
    // whichever thread made the centre.
    if (QCoreApplication *application = QCoreApplication::instance())
        receiver_->moveToThread(application->thread());
    if (connection_.isConnected()) {
        // An empty service matches the signal from any sender on this path and interface.
        connection_.connect(QString(), QLatin1String(path), QLatin1String(interface),
                            QStringLiteral("NotificationClosed"), receiver_.get(),
                            SLOT(notificationClosed(QDBusMessage)));
    }
}

UNUserNotificationCenter::~UNUserNotificationCenter() {
    // Requests still queued use the centre.
    queue_->sync([] {});
    if (connection_.isConnected()) {
        connection_.disconnect(QString(), QLatin1String(path), QLatin1String(interface),
                               QStringLiteral("NotificationClosed"), receiver_.get(),
                               SLOT(notificationClosed(QDBusMessage)));
    }
}

void UNUserNotificationCenter::addNotificationRequest(const UNNotificationRequest &request, Completion completion) {
    // Returns at once; the request is copied into the block, and the completion runs later on the
    // queue's thread, not the caller's.
    queue_->async([this, request, completion = std::move(completion)] { deliver(request, completion); });
}

std::string UNUserNotificationCenter::escapeMarkup(const std::string &text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Only &, < and > are replaced: "a<b & c" becomes "a&lt;b &amp; c"; quotes pass unchanged.
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool UNUserNotificationCenter::serverSupportsBodyMarkup() {
    // The answer is cached after the first reply that carries a capability list; failed queries
    // are not cached.
    if (bodyMarkup_)
        return *bodyMarkup_;
    const QDBusMessage query = QDBusMessage::createMethodCall(
        QLatin1String(service), QLatin1String(path), QLatin1String(interface), QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = connection_.call(query, QDBus::Block, replyTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Asked again with the next request: the server may not have started yet. Escaping meanwhile keeps
        // markup out should it interpret bodies.
        return true;
    }
    bodyMarkup_ = reply.arguments().front().toStringList().contains(QStringLiteral("body-markup"));
    return *bodyMarkup_;
}

void UNUserNotificationCenter::deliver(const UNNotificationRequest &request, const Completion &completion) {
    const auto finish = [&](const foundation::NSErrorPtr &error) {
        if (completion)
            completion(error);
    };
    if (!connection_.isConnected()) {
        const QDBusError error = connection_.lastError();
        finish(errorOf(error.name(), error.message()));
        return;
    }
    const bool markup = serverSupportsBodyMarkup();
    // Zero asks the server for a new notification; a known identifier supplies the id to replace.
    unsigned int replacesId = 0;
    {
        std::lock_guard guard(mutex_);
        if (const auto found = shownIds_.find(request.identifier); found != shownIds_.end())
            replacesId = found->second;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                         QLatin1String(interface), QStringLiteral("Notify"));
    const std::string body = markup ? escapeMarkup(request.content.body) : request.content.body;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QLatin1String(desktopEntry));
    // Arguments in Notify's order: app name, replaced id, icon, summary, body, no actions, hints,
    // and a timeout of -1 for the server's default.
    notify << QStringLiteral("Lyrafon") << static_cast<uint>(replacesId) << QLatin1String(desktopEntry)
           << QString::fromStdString(request.content.title) << QString::fromStdString(body) << QStringList() << hints
           << static_cast<int>(-1);
    // Blocks the queue's thread for up to replyTimeoutMilliseconds; later requests wait behind it.
    const QDBusMessage reply = connection_.call(notify, QDBus::Block, replyTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        finish(errorOf(reply.errorName(), reply.errorMessage()));
        return;
    }
    if (!reply.arguments().isEmpty()) {
        std::lock_guard guard(mutex_);
        shownIds_[request.identifier] = reply.arguments().front().toUInt();
    }
    finish(nullptr);
}

bool UNUserNotificationCenter::isShown(const std::string &identifier) {
    std::lock_guard guard(mutex_);
    // True from a successful Notify until the server reports that notification closed.
    return shownIds_.contains(identifier);
}

void UNUserNotificationCenter::notificationClosed(const QDBusMessage &message) {
    if (message.arguments().isEmpty())
        return;
    const unsigned int id = message.arguments().front().toUInt();
    std::lock_guard guard(mutex_);
    // Ids are values, not keys, so this scans the map and removes the first entry holding the
    // closed id; an unknown id changes nothing.
    for (auto entry = shownIds_.begin(); entry != shownIds_.end(); ++entry) {
        if (entry->second == id) {
            shownIds_.erase(entry);
            return;
        }
    }
}

} // namespace usernotifications

#include "UNUserNotificationCenter.moc"
