#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"

#include <QDBusConnection>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QDBusMessage;

namespace usernotifications {

// What a notification shows: a title (plain text on every server) and a body.
struct UNMutableNotificationContent {
    std::string title;
    std::string body;
};

// A notification to show at once (there are no triggers). A later request with the same identifier replaces
// the notification of an earlier one while the server still shows it.
struct UNNotificationRequest {
    std::string identifier;
    UNMutableNotificationContent content;
};

// The desktop's notification centre: org.freedesktop.Notifications on a D-Bus connection. Requests return at
// once; a serial queue of the centre hands them to the server one after the other, waiting for each answer,
// so that a replacing request knows the id the server gave the one it replaces. Any thread.
class UNUserNotificationCenter {
public:
    using Completion = std::function<void(const foundation::NSErrorPtr &error)>;

    static constexpr const char *errorDomain = "UNErrorDomain";
    // How long the centre waits for the server's answer.
    static constexpr int replyTimeoutMilliseconds = 5000;

    // The centre of the process, on the session bus unless setCurrentNotificationCenter gave another.
    static std::shared_ptr<UNUserNotificationCenter> currentNotificationCenter();
    // For the application's set-up and for tests (null: the session bus's centre again, made on next use).
    static void setCurrentNotificationCenter(std::shared_ptr<UNUserNotificationCenter> center);

    explicit UNUserNotificationCenter(QDBusConnection connection);
    ~UNUserNotificationCenter();
    UNUserNotificationCenter(const UNUserNotificationCenter &) = delete;
    UNUserNotificationCenter &operator=(const UNUserNotificationCenter &) = delete;

    // Shows the request's content; the completion (on the centre's queue) gets null, or the D-Bus error's
    // name and message when there is no bus or no server, the server fails, or it does not answer in time.
    void addNotificationRequest(const UNNotificationRequest &request, Completion completion = {});

    // Whether the server shows a notification of the identifier: it answered a request of it and has not
    // reported that notification closed.
    bool isShown(const std::string &identifier);

    // Escapes what a body-markup server would read as markup: "&", "<" and ">".
    static std::string escapeMarkup(const std::string &text);

private:
    void deliver(const UNNotificationRequest &request, const Completion &completion);
    // Whether the server interprets markup in bodies; asked once, on the centre's queue.
    bool serverSupportsBodyMarkup();
    void notificationClosed(const QDBusMessage &message);

    QDBusConnection connection_;
    const std::shared_ptr<dispatch::DispatchQueue> queue_;
    std::optional<bool> bodyMarkup_;
    // The server's id of the shown notification of each identifier, until the server reports it closed; the
    // closing signal arrives on Qt's D-Bus thread.
    std::mutex mutex_;
    std::map<std::string, unsigned int> shownIds_;
    class SignalReceiver;
    std::unique_ptr<SignalReceiver> receiver_;
};

} // namespace usernotifications
