/*
 * Claims a session-bus name so that one process serves, or else forwards this launch's URLs to the
 * process that holds the name. When claim gets the service, it exports an OpenURLsObject at the
 * object path. That object checks the interface, member, signature and the sender's user before it
 * passes file URLs to Application::shared(). When the name is taken, claim sends OpenURLs with the
 * URLs and records an error reply in status.
 */
#include "platform/appkit/detail/SingleInstance.h"

#include "platform/appkit/Application.h"
#include "platform/log/Logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QStringList>

#include <unistd.h>

namespace appkit::detail {

// The object at "/org/lyrafon/Lyrafon": its one method hands file URLs to the running application.
class OpenURLsObject final : public QDBusVirtualObject {
public:
    // Describes the single method to introspecting clients, with the interface name taken from
    // SingleInstance.
    QString introspect(const QString &) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"OpenURLs\">"
                              "<arg name=\"urls\" type=\"as\" direction=\"in\"/></method></interface>")
            .arg(QLatin1String(SingleInstance::interfaceName));
    }

    // Returning false leaves calls to other interfaces or methods unhandled. Each call it takes
    // gets exactly one reply, either an error or an empty success.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() != QLatin1String(SingleInstance::interfaceName) ||
            message.member() != QLatin1String("OpenURLs")) {
            return false;
        }
        if (message.signature() != QLatin1String("as")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("OpenURLs takes (as)")));
            return true;
        }
        // The session bus admits other users' processes only by its policy; the sender's user is checked here.
        const QDBusReply<uint> user = connection.interface()->serviceUid(message.service());
        if (!user.isValid() || user.value() != ::getuid()) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied,
                                                     QStringLiteral("Only the same user may open files here")));
            return true;
        }
        // Strings that do not parse, or that are not file URLs, are dropped silently, and the
        // sender still gets a success reply.
        std::vector<foundation::URL> urls;
        for (const QString &text : message.arguments().value(0).toStringList()) {
            std::optional<foundation::URL> url = foundation::URL::fromString(text.toStdString());
            if (url && url->isFileURL())
                urls.push_back(std::move(*url));
        }
        // The reply is sent before the files are opened, so the sender's blocking call does not
        // wait on the opening.
        connection.send(message.createReply());
        Application::shared().openURLs(urls);
        return true;
    }
};

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::vector<foundation::URL> &urls) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return instance;
    instance->object_ = std::make_unique<OpenURLsObject>();
    // registerService fails when another process already owns the name, and that failure is what
    // leads to the hand-over below.
    if (bus.registerService(QLatin1String(serviceName))) {
        instance->registered_ = bus.registerVirtualObject(QLatin1String(objectPath), instance->object_.get());
        if (!instance->registered_)
            oslog::Logger::defaultLog().error("Error registering %s on the session bus", objectPath);
        return instance;
    }
    // No object is exported in this branch, and registered_ stays false, so the destructor
    // unregisters nothing.
    instance->object_.reset();
    instance->handedOver_ = true;
    QStringList texts;
    for (const foundation::URL &url : urls)
        texts << QString::fromStdString(url.absoluteString());
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(interfaceName), QStringLiteral("OpenURLs"));
    call << texts;
    // Waits up to ten seconds for the running process. A timeout also comes back as an error
    // message and so sets status to 1.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        oslog::Logger::defaultLog().error("Error handing files to the running Lyrafon: %s",
                                          reply.errorMessage().toStdString());
        instance->status_ = 1;
    }
    return instance;
}

SingleInstance::~SingleInstance() {
    if (registered_)
        QDBusConnection::sessionBus().unregisterObject(QLatin1String(objectPath));
}

} // namespace appkit::detail
