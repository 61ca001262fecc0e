/*
 * Shows a file in the desktop's file manager. selectFile turns away anything that is not a file:
 * URL, gives the URL to the test handler when one is set, and otherwise sends ShowItems over D-Bus
 * without waiting for the answer. When the bus is not connected, or the call comes back with an
 * error, it opens the file's folder with QDesktopServices instead. The bus and the handler are
 * state on the one shared instance, set and read on the main thread.
 */
#include "platform/appkit/Workspace.h"

#include "platform/foundation/Assertion.h"
#include "platform/log/Logger.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QThread>
#include <QUrl>

namespace appkit {

namespace {

bool onMainThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs `failed` only when QDesktopServices cannot open the folder; an empty function is skipped.
void openFolder(const foundation::URL &file, const std::function<void()> &failed) {
    const std::string folder = file.deletingLastPathComponent().absoluteString();
    if (QDesktopServices::openUrl(QUrl(QString::fromStdString(folder))))
        return;
    oslog::Logger::defaultLog().error("Error opening folder %{public}@", folder);
    if (failed)
        failed();
}

} // namespace

Workspace &Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

void Workspace::setConnection(std::optional<QDBusConnection> connection) {
    NSAssert(onMainThread(), "The workspace is used on the main thread");
    connection_ = std::move(connection);
}

void Workspace::setSelectFileHandler(SelectFileHandler handler) {
    NSAssert(onMainThread(), "The workspace is used on the main thread");
    selectFileHandler_ = std::move(handler);
}

QDBusConnection Workspace::connection() const {
    // Worked out on each call, so a connection set later applies to the next selectFile.
    return connection_ ? *connection_ : QDBusConnection::sessionBus();
}

bool Workspace::selectFile(const foundation::URL &url, std::function<void()> failed) {
    NSAssert(onMainThread(), "The workspace is used on the main thread");
    if (!url.isFileURL()) {
        oslog::Logger::defaultLog().error("Error showing %{public}@ in the file manager: not a file URL",
                                          url.absoluteString());
        return false;
    }
    // The handler takes the place of the desktop completely: neither the bus nor the folder is
    // tried, and `failed` never runs.
    if (selectFileHandler_) {
        selectFileHandler_(url);
        return true;
    }
    QDBusConnection bus = connection();
    // With no bus the folder opens at once, so `failed` runs inside this call and not later.
    if (!bus.isConnected()) {
        openFolder(url, failed);
        return true;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(QLatin1String(fileManagerService), QLatin1String(fileManagerPath),
                                       QLatin1String(fileManagerInterface), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty here.
    message.setArguments({QStringList{QString::fromStdString(url.absoluteString())}, QString()});
    // No file manager on the bus (or one that fails) answers with an error: the folder opens instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    // The watcher has no parent and is its own connection context: the lambda keeps the URL and
    // `failed`, runs once on the main thread, and then deletes the watcher.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [url, failed = std::move(failed)](QDBusPendingCallWatcher *call) {
                         if (call->isError()) {
                             oslog::Logger::defaultLog().info(
                                 "Error asking the file manager to show %{public}@: %{public}@", url.absoluteString(),
                                 call->error().message().toStdString());
                             openFolder(url, failed);
                         }
                         call->deleteLater();
                     });
    // True means only that the request went out; a failure shows up later through `failed`.
    return true;
}

} // namespace appkit
