#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

namespace appkit::detail {

// The desktop's light or dark preference, as the desktop portal publishes it ("color-scheme" in the
// "org.freedesktop.appearance" settings: 1 prefers dark). Read without blocking and followed as it changes;
// without a portal (or a bus) the answer stays light.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    DesktopColorScheme(QDBusConnection connection, std::function<void(bool prefersDark)> changed);

    bool prefersDark() const noexcept { return prefersDark_; }

private Q_SLOTS:
    // SettingChanged(namespace, key, value): taken as the whole message, since Qt's D-Bus does not connect a
    // signal's variant argument to a QDBusVariant parameter.
    void settingChanged(const QDBusMessage &message);

private:
    void apply(const QVariant &value);

    QDBusConnection connection_;
    std::function<void(bool)> changed_;
    bool prefersDark_ = false;
};

} // namespace appkit::detail
