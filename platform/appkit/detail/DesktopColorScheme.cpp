/*
 * Follows the portal's color-scheme setting. The constructor subscribes to SettingChanged and
 * sends one Read without blocking. Both the read's reply and each change go through apply, which
 * unwraps the value and calls `changed` only when the light or dark answer actually flips. With a
 * bus that is not connected nothing is sent, and prefersDark stays false.
 */
#include "platform/appkit/detail/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace appkit::detail {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection connection, std::function<void(bool)> changed)
    : connection_(std::move(connection)), changed_(std::move(changed)) {
    if (!connection_.isConnected())
        return;
    // Subscribed before the Read goes out, so a change that is published while the read is pending
    // still arrives.
    connection_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                        SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // No auto-start: a desktop without a portal answers at once instead of starting one.
    read.setAutoStartService(false);
    // The watcher is parented to this object, so a reply that never comes does not outlive it.
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(read), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error reply (no portal, or the key is unknown) leaves the current answer as it is.
        if (!reply.isError())
            apply(reply.value().variant());
        call->deleteLater();
    });
}

void DesktopColorScheme::settingChanged(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    // Other settings, and messages that do not have exactly three arguments, are ignored.
    if (arguments.size() == 3 && arguments[0].toString() == appearanceNamespace &&
        arguments[1].toString() == colorSchemeKey) {
        apply(arguments[2]);
    }
}

void DesktopColorScheme::apply(const QVariant &value) {
    // Read answers the value inside one more variant.
    QVariant inner = value;
    // Unwraps as many QDBusVariant layers as there are: two for a Read reply, one for the signal's
    // value.
    while (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    // Any value other than 1, or one that is not a number, counts as light.
    const uint scheme = inner.toUInt(&ok);
    const bool dark = ok && scheme == 1;
    // Starting from light, a first answer of light calls nothing.
    if (dark == prefersDark_)
        return;
    prefersDark_ = dark;
    if (changed_)
        changed_(dark);
}

} // namespace appkit::detail
